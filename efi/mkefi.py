#!/usr/bin/env python3
"""Turns the loader's ELF into the UEFI application (a PE image) with
objcopy, after checking that the ELF needs no relocation at run time: the
PE carries none, and the firmware loads it wherever it likes."""
import argparse
import re
import struct
import subprocess
import sys

PE_MACHINE_X64 = 0x8664
SUBSYSTEM_EFI_APPLICATION = 10


def fail(msg):
    sys.exit("mkefi: " + msg)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objcopy", default="objcopy")
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("elf")
    ap.add_argument("out")
    a = ap.parse_args()
    relocs = subprocess.run([a.readelf, "-rW", a.elf], check=True, capture_output=True,
                            text=True).stdout
    if re.search(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+R_X86_64_\w+", relocs, re.M):
        fail("the loader carries run-time relocations:\n" + relocs)
    subprocess.run([a.objcopy, "-j", ".text", "-j", ".reloc", "-j", ".data", "-j", ".sbat",
                    "--target", "efi-app-x86_64", "--subsystem", "10", a.elf, a.out], check=True)
    with open(a.out, "rb") as f:
        pe = f.read()
    at = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[:2] != b"MZ" or pe[at:at + 4] != b"PE\0\0":
        fail("objcopy wrote no PE image")
    machine = struct.unpack_from("<H", pe, at + 4)[0]
    subsystem = struct.unpack_from("<H", pe, at + 24 + 68)[0]
    if machine != PE_MACHINE_X64 or subsystem != SUBSYSTEM_EFI_APPLICATION:
        fail("the PE image is not an x86-64 UEFI application (%#x, %d)" % (machine, subsystem))
    # The shim starts no program without its SBAT record (efi/sbat.S).
    count = struct.unpack_from("<H", pe, at + 6)[0]
    table = at + 24 + struct.unpack_from("<H", pe, at + 20)[0]
    names = [pe[s:s + 8].rstrip(b"\0") for s in range(table, table + 40 * count, 40)]
    if b".sbat" not in names:
        fail("the PE image has no .sbat section: %s" % names)


if __name__ == "__main__":
    main()
