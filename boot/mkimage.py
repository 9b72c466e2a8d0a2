#!/usr/bin/env python3
"""Joins the boot sector, the setup and the tester image into floppy images,
puts the same three pieces behind the launcher into the DOS program, and
behind a master boot record into the disk image and the hybrid CD image.
Fills the image's multiboot header, which makes the image file itself
(sievetron.bin) loadable by a multiboot loader.

Also the build's check of the image: it must carry relative relocations only
(the image fixes itself up with nothing else), no constructor tables, and the
boot pieces must have their exact sizes.
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SETUP_SECTS = 4
FLOPPY_144 = 1474560
FLOPPY_720 = 737280


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def fail(msg):
    sys.exit("mkimage: " + msg)


def check_image(readelf, elf):
    relocs = run(readelf, "-rW", elf)
    types = set(re.findall(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+(R_386_\w+)", relocs, re.M))
    if not types:
        fail("the image has no relocation table")
    if types != {"R_386_RELATIVE"}:
        fail("the image carries relocations other than R_386_RELATIVE: %s" % sorted(types))
    sections = run(readelf, "-SW", elf)
    for bad in (".init_array", ".ctors", ".fini_array", ".interp"):
        if " %s " % bad in sections:
            fail("the image has a %s section: no global constructors allowed" % bad)
    syms = {}
    for line in run(readelf, "-sW", elf).splitlines():
        f = line.split()
        # Constants (.equ, section ABS) are no places in the image: left
        # out, a small one would seem to mark code or data.
        if len(f) >= 8 and re.fullmatch(r"[0-9a-f]{8}", f[1]) and f[6] != "ABS":
            syms[f[7]] = int(f[1], 16)
    for name, align in (("startup_32", 1), ("pd0", 4096), ("pdp", 4096),
                        ("mem_info", 16), ("_bss", 16), ("stack_bottom", 16), ("_end", 16),
                        ("stack_top", 16), ("mb_header", 4), ("multiboot_entry", 1),
                        ("mb_set_stack", 1)):
        if name not in syms:
            fail("symbol %s missing" % name)
        if syms[name] % align:
            fail("%s is not %d-byte aligned" % (name, align))
    if syms["startup_32"] != 0:
        fail("startup_32 is not the image's first byte")
    if syms["stack_bottom"] != syms["_bss"]:
        fail("the zero-initialised area must open with the stack")
    return syms


# The multiboot header: magic, flags, checksum, then the address fields.
MB_MAGIC = 0x1BADB002
MB_ADDRESS_FIELDS = 1 << 16
MB_SEARCH = 8192              # loaders look for the header in the first 8 KB
MOVL_TO_ESP = 0xBC            # movl $imm32, %esp


def fill_multiboot(image, syms):
    """Writes the header's load addresses and the entry's stack address into
    the flat image: absolute values, which the image may not carry as
    relocations.  The load address is the header's own load_addr field."""
    at = syms["mb_header"]
    if at % 4 or at + 32 > MB_SEARCH:
        fail("the multiboot header is not a 4-byte aligned block in the first 8 KB")
    magic, flags, checksum, _, load, _, _, _ = struct.unpack_from("<8I", image, at)
    if magic != MB_MAGIC or not flags & MB_ADDRESS_FIELDS or (magic + flags + checksum) & 0xFFFFFFFF:
        fail("the multiboot header's magic, flags or checksum is wrong")
    struct.pack_into("<I", image, at + 12, load + at)
    struct.pack_into("<3I", image, at + 20, load + len(image), load + syms["_end"],
                     load + syms["multiboot_entry"])
    stack = syms["mb_set_stack"]
    if image[stack] != MOVL_TO_ESP or image[stack + 1:stack + 5] != bytes(4):
        fail("the multiboot entry does not open with movl $0, %esp")
    struct.pack_into("<I", image, stack + 1, load + syms["stack_top"])


# Bytes of the setup that the DOS launcher finds and patches, and its tables.
SETUP_FIXED = (
    (0x0C, bytes([0x0F, 0x01, 0x16, 0x7D, 0x00])),              # lgdt [0x7D]
    (0x37, bytes([0x66, 0xEA, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00])),  # jmp 10:10000
    (0x57, bytes(16) + bytes.fromhex("FF7F0000009AC000FF7F00000092C000")),
    (0x77, bytes(6)),
    (0x7D, bytes([0x00, 0x08, 0x57, 0x02, 0x09, 0x00])),
)


def check_setup(setup):
    for offset, want in SETUP_FIXED:
        got = setup[offset:offset + len(want)]
        if got != want:
            fail("setup offset %#x holds %s, not %s" % (offset, got.hex(), want.hex()))


# The DOS program: a 32-byte MZ header, then the load module.  With CS at the
# program segment prefix (16 paragraphs below the load segment) the module
# starts at CS:0100, like a .COM program; the pieces sit at these offsets.
EXE_HEADER = 32
PSP_BYTES = 0x100
LAUNCHER_AT = 0x100
BOOT_AT = 0x3F0
SETUP_AT = 0x5F0
IMAGE_AT = 0xDF0
EXE_MARK = b"SIEV"
EXE_MIN_EXTRA = 0x80          # paragraphs DOS adds beyond the load module
EXE_SP = 0x7FC                # the launcher's processor check pushes two words
# Setup bytes that the launcher looks for before it patches them, and the
# floppy image's file offsets that its messages name.
LAUNCHER_LOOKS_FOR = ((0x37, bytes([0x66, 0xEA]), 0x237),
                      (0x0C, bytes([0x0F, 0x01, 0x16]), 0x20C))


def paragraphs(n):
    return (n + 15) // 16


def make_exe(launcher, boot, setup, image, image_mem):
    """The DOS program.  image_mem is the image's size in memory, its
    zero-initialised area included, which the entry code clears in place
    before the first move: DOS must have given that memory to the program."""
    if len(launcher) != BOOT_AT - LAUNCHER_AT:
        fail("launcher is %d bytes, not %d" % (len(launcher), BOOT_AT - LAUNCHER_AT))
    module = launcher + boot + setup + image
    if module[SETUP_AT - LAUNCHER_AT:IMAGE_AT - LAUNCHER_AT] != setup:
        fail("the setup is not at CS:%#x in the DOS program" % SETUP_AT)
    if (boot[0x1F1] + 1) * 512 != IMAGE_AT - BOOT_AT:
        fail("the boot sector's setup sector count does not place the image at CS:%#x"
             % IMAGE_AT)
    length = EXE_HEADER + len(module)
    # The stack starts on the paragraph after the load module, so the
    # launcher's two pushes never touch the image, and lies within the
    # minimum allocation beyond it.
    stack_seg = paragraphs(len(module))
    image_end = IMAGE_AT - PSP_BYTES + image_mem
    extra = max(EXE_MIN_EXTRA, paragraphs(image_end) - stack_seg)
    if image_mem < len(image):
        fail("the image's size in memory is below its file size")
    if PSP_BYTES // 16 + stack_seg + extra > 0xA000:
        fail("the DOS program would not fit in conventional memory")
    fields = (
        b"MZ",
        (length % 512).to_bytes(2, "little"),
        ((length + 511) // 512).to_bytes(2, "little"),
        (0).to_bytes(2, "little"),                  # relocation entries
        (EXE_HEADER // 16).to_bytes(2, "little"),
        extra.to_bytes(2, "little"),                # minimum extra paragraphs
        extra.to_bytes(2, "little"),                # maximum extra paragraphs
        stack_seg.to_bytes(2, "little"),
        EXE_SP.to_bytes(2, "little"),
        (0).to_bytes(2, "little"),                  # checksum
        LAUNCHER_AT.to_bytes(2, "little"),          # IP
        (0x10000 - PSP_BYTES // 16).to_bytes(2, "little"),  # CS: the PSP
        (0).to_bytes(2, "little"),                  # relocation table
        (0).to_bytes(2, "little"),                  # overlay
        EXE_MARK,
    )
    header = b"".join(fields)
    assert len(header) == EXE_HEADER
    exe = header + module
    for offset, want, disk_offset in LAUNCHER_LOOKS_FOR:
        at = EXE_HEADER + SETUP_AT - LAUNCHER_AT + offset
        if exe[at:at + len(want)] != want:
            fail("the DOS program's setup lacks %s at offset %#x (floppy offset %#x)"
                 % (want.hex(), offset, disk_offset))
    return exe


# The disk image: the master boot record, one partition from the 1 MB mark
# holding the floppy image's first sectors (its boot sector, the setup, the
# tester image), zeros up to the end of the first cylinder.  Partition
# tables give cylinders, heads and sectors for a geometry of 255 heads and
# 63 sectors, the usual one for partition tables; the boot record itself
# reads by LBA, or by the geometry the BIOS reports.
SECTOR = 512
HEADS, SPT = 255, 63
DISK_PART_START = 2048
DISK_SECTORS = HEADS * SPT
MBR_PAYLOAD_LBA = 0x1B0       # the setup's first sector
MBR_IMAGE_SECTS = 0x1B4       # sectors of the tester image
MBR_IMAGE_SUM = 0x1B6         # 16-bit sum of the setup's and image's words
MBR_SIGNATURE = 0x1B8
MBR_TABLE = 0x1BE
PART_ACTIVE = 0x80
PART_TYPE = 0xDA              # raw data, no file system: nothing mounts it


def chs(lba):
    """The three partition-table bytes of sector lba (head, sector with the
    cylinder's bits 8-9, cylinder bits 0-7); past cylinder 1023 the
    conventional 1023/254/63."""
    c, h, s = lba // (HEADS * SPT), lba // SPT % HEADS, lba % SPT + 1
    if c > 1023:
        c, h, s = 1023, HEADS - 1, SPT
    return bytes([h, s | (c >> 2 & 0xC0), c & 0xFF])


def sectors(n):
    return (n + SECTOR - 1) // SECTOR


def word_sum(data):
    data = data + bytes(len(data) % 2)
    return sum(int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)) & 0xFFFF


def boot_record(mbr, payload, part_start, part_sects):
    """The master boot record for a disk whose partition at part_start
    (part_sects long) begins with payload: boot sector, setup, image."""
    if len(mbr) != SECTOR or mbr[510:] != b"\x55\xaa":
        fail("master boot record is %d bytes" % len(mbr))
    if any(mbr[MBR_PAYLOAD_LBA:510]):
        fail("master boot record code runs into its fields at %#x" % MBR_PAYLOAD_LBA)
    setup_and_image = payload[SECTOR:]
    image_sects = sectors(len(setup_and_image)) - SETUP_SECTS
    # The image goes to 10000h; the setup and the loader's stack are at 90000h.
    if 0x10000 + image_sects * SECTOR > 0x90000:
        fail("the image is too large for the disk loader")
    padded = setup_and_image + bytes((SETUP_SECTS + image_sects) * SECTOR - len(setup_and_image))
    rec = bytearray(mbr)
    rec[MBR_PAYLOAD_LBA:MBR_PAYLOAD_LBA + 4] = (part_start + 1).to_bytes(4, "little")
    rec[MBR_IMAGE_SECTS:MBR_IMAGE_SECTS + 2] = image_sects.to_bytes(2, "little")
    rec[MBR_IMAGE_SUM:MBR_IMAGE_SUM + 2] = word_sum(padded).to_bytes(2, "little")
    rec[MBR_SIGNATURE:MBR_SIGNATURE + 4] = zlib.crc32(padded, part_start).to_bytes(4, "little")
    last = part_start + part_sects - 1
    rec[MBR_TABLE:MBR_TABLE + 16] = (bytes([PART_ACTIVE]) + chs(part_start) + bytes([PART_TYPE])
                                     + chs(last) + part_start.to_bytes(4, "little")
                                     + part_sects.to_bytes(4, "little"))
    if sectors(len(payload)) > part_sects:
        fail("the partition does not hold the payload")
    return bytes(rec)


def make_disk(mbr, payload, esp=None):
    """The disk image; with esp (a FAT image) a second, inactive partition
    of type 0xEF after the first cylinder holds it, where UEFI firmware
    finds EFI/BOOT/BOOTX64.EFI.  The BIOS's boot record ignores it."""
    if DISK_PART_START + sectors(len(payload)) > DISK_SECTORS:
        fail("the payload does not fit the disk image")
    rec = bytearray(boot_record(mbr, payload, DISK_PART_START, DISK_SECTORS - DISK_PART_START))
    disk = rec + bytes((DISK_PART_START - 1) * SECTOR) + payload
    disk += bytes(DISK_SECTORS * SECTOR - len(disk))
    if esp is None:
        return bytes(disk)
    esp_sects = sectors(len(esp))
    rec[MBR_TABLE + 16:MBR_TABLE + 32] = partition_entry(0, ESP_TYPE, ESP_START, esp_sects)
    disk[:SECTOR] = rec
    disk += bytes(ESP_START * SECTOR - len(disk)) + esp + bytes(esp_sects * SECTOR - len(esp))
    return bytes(disk)


def partition_entry(flags, kind, start, count):
    return (bytes([flags]) + chs(start) + bytes([kind]) + chs(start + count - 1)
            + start.to_bytes(4, "little") + count.to_bytes(4, "little"))


# The UEFI side: a FAT file system holding the UEFI application at the
# removable-media path, written by mtools.  The disk image carries it as its
# second partition, from the 8 MB mark; the CD image as its El Torito EFI
# entry.
ESP_TYPE = 0xEF
ESP_START = 16384
ESP_BYTES = 4 << 20
ESP_SERIAL = "0x53495654"    # a fixed volume serial: the same build, the same bytes


# The report file: preallocated, contiguous, the root directory's first
# file, so that the tester finds it at the volume's first cluster (and looks
# no further than its first few); 1 MB leaves the volume room for the shim's route (about 2.5 MB
# of programs) beside it.  Its first sector is the header: the build that may
# write it, its own place in the volume and its length (usb/report_file.h).
REPORT_PATH = "::/REPORT.TXT"
REPORT_BYTES = 1 << 20
REPORT_CLUSTERS = 16          # where the tester looks: usb/report_file.h
BUILD_ID_SYMBOL = "report_build_id"
BUILD_ID_CHARS = 32


def build_id(image, syms):
    """The build's identifier: a hash of the flat image with the identifier's
    own field zero, written into that field.  The same build gives the same
    identifier, the media-only run included."""
    at = syms.get(BUILD_ID_SYMBOL)
    if at is None or at + BUILD_ID_CHARS + 1 > len(image):
        fail("the image has no %s in its data" % BUILD_ID_SYMBOL)
    if image[at:at + BUILD_ID_CHARS + 1] != b"0" * BUILD_ID_CHARS + b"\0":
        fail("%s does not hold its placeholder" % BUILD_ID_SYMBOL)
    blank = bytearray(image)
    blank[at:at + BUILD_ID_CHARS] = bytes(BUILD_ID_CHARS)
    ident = hashlib.sha256(blank).hexdigest()[:BUILD_ID_CHARS]
    image[at:at + BUILD_ID_CHARS] = ident.encode()
    return ident


def report_header(ident, at, sectors):
    line = '{"ev":"report","build":"%s","at":%d,"sectors":%d}' % (ident, at, sectors)
    return (line + " " * (SECTOR - 2 - len(line)) + "\r\n").encode()


def fat_data_start(fs):
    """The first data sector and the sectors per cluster of a FAT12/16 volume."""
    per_cluster, reserved, fats, roots = fs[13], *struct.unpack_from("<HBH", fs, 14)
    fat_size = struct.unpack_from("<H", fs, 22)[0]
    return reserved + fats * fat_size + (roots * 32 + SECTOR - 1) // SECTOR, per_cluster


def place_report(tool, path, ident):
    """Puts the report file into the volume and its header into the file:
    the header names the place mtools chose, which must be one run of
    clusters among the first ones."""
    with tempfile.NamedTemporaryFile() as blank:
        blank.truncate(REPORT_BYTES)
        blank.flush()
        run(tool("mcopy"), "-i", path, blank.name, REPORT_PATH)
    chain = run(tool("mshowfat"), "-i", path, REPORT_PATH)
    runs = re.findall(r"<(\d+)-(\d+)>", chain)
    if len(runs) != 1 or chain.count("<") != 1:
        fail("the report file is not contiguous: %s" % chain.strip())
    first, last = int(runs[0][0]), int(runs[0][1])
    with open(path, "r+b") as f:
        data, per_cluster = fat_data_start(f.read(SECTOR))
        if first - 2 >= REPORT_CLUSTERS or (last - first + 1) * per_cluster * SECTOR < REPORT_BYTES:
            fail("the report file lies at clusters %d-%d" % (first, last))
        at = data + (first - 2) * per_cluster
        f.seek(at * SECTOR)
        f.write(report_header(ident, at, REPORT_BYTES // SECTOR))


def make_fat(mtools, efi_app, path, ident, size=ESP_BYTES):
    with open(path, "wb") as f:
        f.truncate(size)
    tool = lambda name: os.path.join(mtools, name) if mtools else name
    run(tool("mformat"), "-i", path, "-N", ESP_SERIAL[2:], "-v", "SIEVETRON", "::")
    place_report(tool, path, ident)
    run(tool("mmd"), "-i", path, "::/EFI", "::/EFI/BOOT")
    run(tool("mcopy"), "-i", path, "-m", efi_app, "::/EFI/BOOT/BOOTX64.EFI")
    with open(path, "rb") as f:
        return f.read()


# The CD image: El Torito floppy emulation of the 1.44 MB floppy image, so
# that a CD boot runs the floppy's own loader.  Its system area (the first
# 32 KB, which ISO 9660 leaves to the system) gets the master boot record,
# with a partition over the floppy image's place in the file system: written
# to a stick, the same file boots as a disk.
CD_BLOCK = 2048
BOOT_RECORD_VD = 17
EL_TORITO_ID = b"\x00CD001\x01EL TORITO SPECIFICATION"
MEDIA_144 = 2


def floppy_rba(iso):
    """The CD block of the default El Torito entry's image, checked to be a
    bootable 1.44 MB floppy emulation."""
    vd = iso[BOOT_RECORD_VD * CD_BLOCK:(BOOT_RECORD_VD + 1) * CD_BLOCK]
    if not vd.startswith(EL_TORITO_ID):
        fail("the CD image has no El Torito boot record")
    cat = int.from_bytes(vd[0x47:0x4B], "little") * CD_BLOCK
    entry = iso[cat + 32:cat + 64]
    if entry[0] != 0x88 or entry[1] != MEDIA_144:
        fail("the CD image's boot entry is not a bootable 1.44 MB floppy emulation")
    return int.from_bytes(entry[8:12], "little")


def make_iso(xorriso, mbr, payload, out, esp=None):
    """With esp (a FAT image) the CD gains a second El Torito entry, for
    UEFI firmware, after the floppy emulation that BIOSes take."""
    floppy = payload + bytes(FLOPPY_144 - len(payload))
    root = os.path.join(out, "iso-root")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "sievetron.img"), "wb") as f:
        f.write(floppy)
    uefi = []
    if esp is not None:
        with open(os.path.join(root, "efi.img"), "wb") as f:
            f.write(esp)
        uefi = ["-eltorito-alt-boot", "-e", "efi.img", "-no-emul-boot"]
    iso_path = os.path.join(out, "sievetron.iso")
    run(xorriso, "-as", "mkisofs", "-quiet", "-o", iso_path, "-V", "SIEVETRON",
        "-b", "sievetron.img", "-c", "boot.cat", *uefi, root)
    with open(iso_path, "rb") as f:
        iso = bytearray(f.read())
    at = floppy_rba(iso) * CD_BLOCK
    if iso[at:at + len(floppy)] != floppy:
        fail("the floppy image is not where the CD's boot entry says")
    if any(iso[:SECTOR]):
        fail("the CD image's system area is not free for the boot record")
    iso[:SECTOR] = boot_record(mbr, payload, at // SECTOR, len(floppy) // SECTOR)
    with open(iso_path, "wb") as f:
        f.write(iso)


def flat(objcopy, elf, out):
    run(objcopy, "-O", "binary", elf, out)
    with open(out, "rb") as f:
        return f.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objcopy", default="objcopy")
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--image-elf", required=True)
    ap.add_argument("--bootsect-elf", required=True)
    ap.add_argument("--setup-elf", required=True)
    ap.add_argument("--launcher-elf", required=True)
    ap.add_argument("--mbr-elf", help="also write the disk image sievetron-usb.img")
    ap.add_argument("--xorriso", help="also write the CD image sievetron.iso (needs --mbr-elf)")
    ap.add_argument("--efi-app", help="also give the disk and CD images a UEFI side, and "
                    "write the FAT image sievetron-efi.img")
    ap.add_argument("--media-only", action="store_true", help="write the disk, CD and FAT "
                    "images only (the UEFI application carries the image file written before)")
    ap.add_argument("--mtools", default="", help="the folder of mformat, mmd and mcopy")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    # The media-only run rebuilds the pieces in a scratch folder and leaves
    # the first run's files alone.
    pieces = tempfile.mkdtemp() if a.media_only else a.out

    def write(name, data):
        if a.media_only:
            return
        with open(os.path.join(a.out, name), "wb") as f:
            f.write(data)

    syms = check_image(a.readelf, a.image_elf)
    image = bytearray(flat(a.objcopy, a.image_elf, os.path.join(pieces, "image.bin")))
    fill_multiboot(image, syms)
    ident = build_id(image, syms)
    image = bytes(image)
    for name in ("image.bin", "sievetron.bin"):
        write(name, image)
    boot = bytearray(flat(a.objcopy, a.bootsect_elf, os.path.join(pieces, "bootsect.bin")))
    setup = flat(a.objcopy, a.setup_elf, os.path.join(pieces, "setup.bin"))
    launcher = flat(a.objcopy, a.launcher_elf, os.path.join(pieces, "launcher.bin"))
    if len(boot) != 512 or boot[510:] != b"\x55\xaa":
        fail("boot sector is %d bytes" % len(boot))
    if len(setup) != SETUP_SECTS * 512:
        fail("setup is %d bytes, not %d" % (len(setup), SETUP_SECTS * 512))
    check_setup(setup)
    paragraphs = (len(image) + 15) // 16
    # The loader stops at the 64 KB boundary beyond the image; it must stay
    # below the boot sector's own home at 0x90000.
    if 0x10000 + ((paragraphs * 16 + 0xFFFF) & ~0xFFFF) > 0x90000:
        fail("image too large for the floppy loader")
    boot[0x1F4:0x1F6] = paragraphs.to_bytes(2, "little")
    disk = bytes(boot) + setup + image
    write("image.syms", "".join("%08x %s\n" % (value, name)
                                for name, value in sorted(syms.items())).encode())
    for name, size in (("sievetron.img", FLOPPY_144), ("sievetron-720k.img", FLOPPY_720)):
        if len(disk) > size:
            fail("%s would be %d bytes" % (name, len(disk)))
        write(name, disk + bytes(size - len(disk)))
    for offset, want, disk_offset in LAUNCHER_LOOKS_FOR:
        if disk[disk_offset:disk_offset + len(want)] != want:
            fail("floppy offset %#x does not hold %s" % (disk_offset, want.hex()))
    esp = None
    if a.efi_app:
        esp = make_fat(a.mtools, a.efi_app, os.path.join(a.out, "sievetron-efi.img"), ident)
    if a.mbr_elf:
        mbr = flat(a.objcopy, a.mbr_elf, os.path.join(pieces, "mbr.bin"))
        with open(os.path.join(a.out, "sievetron-usb.img"), "wb") as f:
            f.write(make_disk(mbr, disk, esp))
        if a.xorriso:
            make_iso(a.xorriso, mbr, disk, a.out, esp)
    write("sievetron.exe", make_exe(launcher, bytes(boot), setup, image, syms["_end"]))
    if a.media_only:
        shutil.rmtree(pieces)


if __name__ == "__main__":
    main()
