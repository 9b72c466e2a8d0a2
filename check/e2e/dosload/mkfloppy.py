#!/usr/bin/env python3
"""Builds a boot floppy that starts a DOS program as DOS's loader would.

The floppy holds the loader of loader.S (assembled here with GNU as and ld)
and, from the sector after it, the .exe file.  The loader's parameter block
(boot sector offset 0x1F0) names the program segment prefix segment, the
sizes, and whether the program runs in real or virtual-8086 mode.

    mkfloppy.py [--psp 0x800] [--v86] EXE OUT
"""
import argparse
import subprocess
import tempfile
from pathlib import Path

FLOPPY_BYTES = 1474560
SECTOR = 512
PARAMS = 0x1F0
STAGE = 0x50000          # where the loader reads the .exe file
STAGE_END = 0x90000      # the loader itself
HERE = Path(__file__).resolve().parent


def assemble_loader():
    with tempfile.TemporaryDirectory(prefix="dosload-") as tmp:
        obj, out = Path(tmp, "loader.o"), Path(tmp, "loader.bin")
        subprocess.run(["as", "--32", "-o", str(obj), str(HERE / "loader.S")], check=True)
        subprocess.run(["ld", "-m", "elf_i386", "-Ttext", "0", "--oformat", "binary",
                        "-o", str(out), str(obj)], check=True)
        return out.read_bytes()


def sectors(n):
    return (n + SECTOR - 1) // SECTOR


def floppy(exe, psp, v86=False, loader=None):
    """The floppy image's bytes: loader, then exe, padded to 1.44 MB."""
    loader = bytearray(loader if loader is not None else assemble_loader())
    loader += bytes(sectors(len(loader)) * SECTOR - len(loader))
    if STAGE + sectors(len(exe)) * SECTOR > STAGE_END:
        raise ValueError("a %d-byte program does not fit the loader's staging area" % len(exe))
    # Below segment 0x60 lie the interrupt vectors and the BIOS data.  The
    # program may reach into the staging area (the loader copies it forward
    # from there, to a lower place), not into the loader.
    if psp < 0x60 or (psp + 0x10) * 16 + len(exe) > STAGE_END:
        raise ValueError("PSP %#x leaves no room for the program" % psp)
    params = (psp.to_bytes(2, "little") + sectors(len(exe)).to_bytes(2, "little")
              + (len(loader) // SECTOR).to_bytes(2, "little") + bytes([1 if v86 else 0]))
    loader[PARAMS:PARAMS + len(params)] = params
    disk = bytes(loader) + exe
    if len(disk) > FLOPPY_BYTES:
        raise ValueError("program too large for a floppy")
    return disk + bytes(FLOPPY_BYTES - len(disk))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--psp", type=lambda s: int(s, 0), default=0x800)
    ap.add_argument("--v86", action="store_true")
    ap.add_argument("exe")
    ap.add_argument("out")
    a = ap.parse_args()
    Path(a.out).write_bytes(floppy(Path(a.exe).read_bytes(), a.psp, a.v86))


if __name__ == "__main__":
    main()
