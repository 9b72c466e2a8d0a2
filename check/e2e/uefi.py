"""Starting the tester on UEFI: QEMU's 64-bit PC with the distribution's
OVMF firmware (its code read-only, a fresh copy of its variable store per
machine) and one of the build's media, or a FAT disk on which the
firmware's shell runs a script first: its memory map, then the application
with a command line.  The tester keeps its screen in its own image there,
which the harness reads."""
import re
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path

from harness import HarnessError, Machine, build_dir
from tester import Tester

OVMF_CODE = Path("/usr/share/OVMF/OVMF_CODE.fd")
OVMF_VARS = Path("/usr/share/OVMF/OVMF_VARS.fd")
# The firmware built with SMM: it keeps memory of its own below 1 MB.  Its
# plain variable store enrols no keys, so Secure Boot is not enforced.
OVMF_SMM_CODE = Path("/usr/share/OVMF/OVMF_CODE_4M.secboot.fd")
OVMF_SMM_VARS = Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
SMM_MACHINE = "q35,smm=on"
QEMU64 = "qemu-system-x86_64"
BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
# The hand-over record's fields (startup/boot_info.h), from its start.
BOOT_INFO = struct.Struct("<6I")          # source, flags, lower, upper, count, faults
MAP_AT, ENTRY = 24, struct.Struct("<QQI")
CMDLINE_LEN_AT, CMDLINE_AT, RSDP_AT = 664, 672, 2720
FB = struct.Struct("<6I")                 # base lo/hi, pitch, width, height, format
PLACES_AT, PLACES = RSDP_AT + 4 + FB.size, struct.Struct("<4I")  # low, high, wake, firmware KB
BOOT_INFO_BYTES = PLACES_AT + PLACES.size


def _scratch(case):
    d = Path(tempfile.mkdtemp(prefix="sievetron-uefi-"))
    case.addCleanup(shutil.rmtree, d, True)
    return d


def firmware(case, smm=False):
    """The firmware's flash; with smm, the SMM build, whose flash only SMM
    code may write (it wants SMM_MACHINE)."""
    d = _scratch(case)
    shutil.copyfile(OVMF_SMM_VARS if smm else OVMF_VARS, d / "vars.fd")
    flash = ["-drive", "if=pflash,format=raw,unit=0,readonly=on,file=%s"
             % (OVMF_SMM_CODE if smm else OVMF_CODE),
             "-drive", "if=pflash,format=raw,unit=1,file=%s" % (d / "vars.fd")]
    return flash + (["-global", "driver=cfi.pflash01,property=secure,value=on"] if smm else [])


def disk(case, name):
    """One of the build's images as the first hard disk."""
    d = _scratch(case)
    shutil.copyfile(build_dir() / name, d / name)
    return ["-drive", "file=%s,format=raw,if=ide,index=0" % (d / name)]


def cdrom(name):
    return ["-drive", "file=%s,format=raw,if=ide,index=2,media=cdrom,readonly=on"
            % (build_dir() / name)]


def shell_disk(case, line, first=""):
    """A FAT disk with the application away from the removable-media path,
    so that the firmware finds no boot file, starts its shell, and the shell
    runs startup.nsh: the commands in `first`, then the application with
    `line` as its load options."""
    d = _scratch(case)
    img = d / "shell.img"
    with open(img, "wb") as f:
        f.truncate(4 << 20)
    script = d / "startup.nsh"
    script.write_text("%s\r\nfs0:\\sievetron.efi %s\r\n" % (first, line))
    for cmd in (["mformat", "-i", str(img), "::"],
                ["mcopy", "-i", str(img), str(build_dir() / "BOOTX64.EFI"), "::/sievetron.efi"],
                ["mcopy", "-i", str(img), str(script), "::/startup.nsh"]):
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode:
            raise HarnessError("%s failed: %s" % (cmd[0], r.stderr))
    return ["-drive", "file=%s,format=raw,if=ide,index=0" % img]


def machine(case, media, memory=512, smm=False, **kw):
    kw.setdefault("timeout", 300)
    if smm:
        kw["machine"] = SMM_MACHINE
    return Machine(qemu=QEMU64, cpu="qemu64", memory=memory, boot=firmware(case, smm) + media,
                   image_screen="", **kw)


def started(m, timeout=180, **places):
    """Waits for the start-up screen: the banner and the rule under the
    summary."""
    m.wait_for(BANNER, timeout=timeout, row=0)
    m.wait_for(RULE, timeout=60, row=11)
    return Tester(m, **places)


def boot_info(t):
    """The hand-over record as the running tester holds it."""
    raw = t._stopped(lambda base: t.m.pmem(base + t.syms["boot_info"], BOOT_INFO_BYTES))
    source, flags, lower, upper, count, faults = BOOT_INFO.unpack_from(raw)
    n = min(count, 32)
    line_len = struct.unpack_from("<I", raw, CMDLINE_LEN_AT)[0]
    return {
        "source": source, "flags": flags, "lower_kb": lower, "upper_kb": upper, "faults": faults,
        "map": [ENTRY.unpack_from(raw, MAP_AT + ENTRY.size * i) for i in range(n)],
        "cmdline": raw[CMDLINE_AT:CMDLINE_AT + line_len].decode("latin-1"),
        "rsdp": struct.unpack_from("<I", raw, RSDP_AT)[0],
        "fb": FB.unpack_from(raw, RSDP_AT + 4),
        "places": PLACES.unpack_from(raw, PLACES_AT)[:3],
        "firmware_kb": PLACES.unpack_from(raw, PLACES_AT)[3],
    }


# The firmware shell's memory map: "Type Start-End Pages Attributes" rows.
SHELL_ROW = re.compile(r"^\s*(\S+)\s+([0-9A-Fa-f]{16})-([0-9A-Fa-f]{16})\s+([0-9A-Fa-f]{16})"
                       r"\s+([0-9A-Fa-f]{16})", re.M)
# Its type names that the tester may use: free memory, the boot services'
# and the loaders'.
SHELL_USABLE = {"Available", "BS_Code", "BS_Data", "LoaderCode", "LoaderData"}
WRITE_BACK = 1 << 3
KEPT = (1 << 18) | (1 << 63)


def shell_ram(serial):
    """The RAM ranges of the shell's map, touching ones joined, as
    (start, end) pairs."""
    ranges = []
    rows = sorted(SHELL_ROW.findall(serial), key=lambda r: int(r[1], 16))
    for kind, start, end, _, attr in rows:
        attr = int(attr, 16)
        if kind not in SHELL_USABLE or not attr & WRITE_BACK or attr & KEPT:
            continue
        s, e = int(start, 16), int(end, 16) + 1
        if ranges and ranges[-1][1] == s:
            ranges[-1] = (ranges[-1][0], e)
        else:
            ranges.append((s, e))
    return ranges


def handed_ram(info):
    """The RAM ranges of the map the loader handed over, as (start, end)."""
    return [(a, a + s) for a, s, kind in info["map"] if kind == 1]
