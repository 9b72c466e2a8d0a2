"""The disk image and the CD image start the tester as the floppy does: from
a USB stick, an IDE disk and a CD, the CD image written to a disk, and by the
boot record's cylinder-head-sector reads; each run finds a stuck bit at its
address.  A disk that cannot be read, or holds a damaged image, stops with a
message instead of starting anything."""
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import Machine, build_dir
from tester import Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
SECTOR = 512

IDE_DISK = ["-drive", "file={img},format=raw,if=ide,index=0", "-boot", "c"]
USB_STICK = ["-drive", "if=none,id=stick,file={img},format=raw", "-device", "usb-ehci",
             "-device", "usb-storage,drive=stick,bootindex=0"]
CDROM = ["-cdrom", "{img}", "-boot", "d"]

# name, image (in the build directory), how QEMU attaches it and boots it
MEDIA = (
    ("USB stick", "sievetron-usb.img", USB_STICK),
    ("IDE disk", "sievetron-usb.img", IDE_DISK),
    ("CD", "sievetron.iso", CDROM),
    ("CD image written to a disk", "sievetron.iso", IDE_DISK),
    ("CD image written to a USB stick", "sievetron.iso", USB_STICK),
    ("disk read by cylinder, head and sector", "chs/sievetron-usb.img", IDE_DISK),
)


def booted(m):
    m.wait_for(BANNER, timeout=90, row=0)
    m.wait_for(RULE, timeout=60, row=11)


def lines_at(t, addr):
    return [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)]


def partitions(path):
    """(start, sectors, type, flags) of each partition, as util-linux reads
    the table."""
    out = subprocess.run(["partx", "-g", "-r", "-o", "START,SECTORS,TYPE,FLAGS", str(path)],
                         check=True, capture_output=True, text=True).stdout
    return [tuple(int(f, 0) for f in line.split()) for line in out.splitlines()]


class Layout(unittest.TestCase):
    def test_one_active_partition_holds_the_floppy_images_sectors(self):
        floppy = (build_dir() / "sievetron.img").read_bytes()
        image = (build_dir() / "image.bin").read_bytes()
        payload = floppy[:SECTOR * 5 + len(image)]
        for name in ("sievetron-usb.img", "sievetron.iso"):
            with self.subTest(name):
                disk = (build_dir() / name).read_bytes()
                self.assertEqual(disk[510:512], b"\x55\xaa")
                parts = partitions(build_dir() / name)
                # The disk image's second partition is its EFI system
                # partition, not active: the boot record never reads it.
                if name == "sievetron-usb.img":
                    self.assertEqual(parts[1][2:], (0xEF, 0), parts)
                    parts = parts[:1]
                self.assertEqual(len(parts), 1, parts)
                start, count, kind, flags = parts[0]
                self.assertEqual(flags, 0x80)
                self.assertNotEqual(kind, 0)
                self.assertLessEqual((start + count) * SECTOR, len(disk))
                self.assertEqual(disk[start * SECTOR:start * SECTOR + len(payload)], payload)
                # The boot record reads from the sector after the partition's first.
                self.assertEqual(int.from_bytes(disk[0x1B0:0x1B4], "little"), start + 1)

    def test_cd_boots_the_floppy_image_by_emulation(self):
        out = subprocess.run(["xorriso", "-indev", str(build_dir() / "sievetron.iso"),
                              "-report_el_torito", "plain"],
                             check=True, capture_output=True, text=True).stdout
        self.assertRegex(out, r"boot img :\s+1\s+BIOS\s+y\s+fd1\.4\s")
        lba = int(re.search(r"boot img :.*\s(\d+)\s*$", out, re.M).group(1))
        parts = partitions(build_dir() / "sievetron.iso")
        self.assertEqual(parts[0][0], lba * 4, "the disk partition is the CD's floppy image")


class Media(unittest.TestCase):
    def test_each_medium_starts_the_tester_and_it_finds_a_stuck_bit(self):
        stuck = 0x1234560
        for name, image, media in MEDIA:
            with self.subTest(name), Machine(image=build_dir() / image, media=media,
                                             memory=32, ram_file=True) as m:
                booted(m)
                t = Tester(m)
                # Bit 4 of the word's own address is 0: the own-address test
                # writes 0 there and reads the stuck 1.
                m.stick_bit(stuck, 4, 1)
                found = m.wait_until(lambda: lines_at(t, stuck), 90,
                                     "%s: the stuck bit at %#x" % (name, stuck))
                _, _, good, bad, bits, _ = found[0]
                self.assertEqual((bits, bad), (0x10, good | 0x10), m.report())


def damaged_copy(src, dst, how):
    """A copy of the disk image src, cut short inside the tester image or
    with one of its bytes changed."""
    data = bytearray(Path(src).read_bytes())
    first = int.from_bytes(data[0x1B0:0x1B4], "little")   # the setup's sector
    inside = (first + 4 + 100) * SECTOR                   # 100 sectors into the image
    if how == "cut":
        del data[inside:]
    else:
        data[inside + 17] ^= 0x40
    Path(dst).write_bytes(data)


class Refusal(unittest.TestCase):
    # name, disk image, damage, the message the boot record leaves
    CASES = (
        ("LBA read past the end", "sievetron-usb.img", "cut",
         r"Sievetron: disk read error [0-9A-F]{2}, halted\."),
        ("CHS read past the end", "chs/sievetron-usb.img", "cut",
         r"Sievetron: disk read error [0-9A-F]{2}, halted\."),
        ("a changed byte", "sievetron-usb.img", "flip",
         r"Sievetron: damaged image, halted\."),
    )

    def test_a_disk_that_fails_stops_with_a_message(self):
        tmp = Path(tempfile.mkdtemp(prefix="sievetron-media-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        for name, image, how, message in self.CASES:
            bad = tmp / ("%s.img" % how)
            damaged_copy(build_dir() / image, bad, how)
            with self.subTest(name), Machine(image=bad, media=IDE_DISK, memory=32) as m:
                m.wait_until(lambda: any(re.search(message, l) for l in m.screen()), 60,
                             "%s: the message %r" % (name, message))
                screen = m.screen()
                regs = m.hmp("info registers")
                # Halted in the boot record (07C0h), with the setup never
                # entered: nothing on the screen but the loader's lines.
                self.assertIn("HLT=1", regs, m.report())
                self.assertRegex(regs, r"CS =07c0 ", m.report())
                self.assertFalse(any(BANNER in l for l in screen), m.report())
                time.sleep(2)
                self.assertTrue(m.alive(), m.report())
                self.assertEqual(m.screen(), screen, m.report())
                self.assertIn("HLT=1", m.hmp("info registers"), m.report())


if __name__ == "__main__":
    unittest.main()
