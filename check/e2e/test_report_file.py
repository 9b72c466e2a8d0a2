"""The report file on the stick the tester booted from: the disk image on
a USB stick behind an xHCI controller, a stuck bit, passes=1 and the serial
log off.  Afterwards the file, read with mtools, holds the start line, the
stuck bit's exact address and the verdict, each line with a sound checksum;
every other sector of the stick is as it was, and a second stick whose
report file belongs to another build is not written at all."""
import re
import shutil
import subprocess
import tempfile
import unittest
import zlib
from pathlib import Path

from harness import Machine, build_dir
from headless import DEBUG_EXIT, EXIT_FAIL, EXIT_PORT, write_options

SECTOR = 512
ESP_START = 16384                  # the disk image's FAT partition (boot/mkimage.py)
REPORT = "::/REPORT.TXT"
HEADER = re.compile(rb'\{"ev":"report","build":"([0-9a-f]{32})","at":(\d+),"sectors":(\d+)\}')
LINE_CRC = re.compile(r'(.*),"crc":"([0-9a-f]{8})"\}\Z')
STUCK = 0x1234560                  # bit 4 of its own address is 0: test 1 writes 0 and reads 1


def has_usb_controller():
    syms = build_dir() / "image.syms"
    return syms.is_file() and "xhci" in syms.read_text().lower()


def report_place(disk, volume):
    """The report file's first block and its length, from its header."""
    for at in range(volume, volume + 4096):
        m = HEADER.match(disk[at * SECTOR:(at + 1) * SECTOR])
        if m:
            return at, int(m.group(3)), m.group(1)
    raise AssertionError("no report header in the volume at block %d" % volume)


def sound(line):
    m = LINE_CRC.match(line)
    return bool(m) and zlib.crc32(m.group(1).encode()) == int(m.group(2), 16)


@unittest.skipUnless(has_usb_controller(),
                     "the image has no USB host controller driver (xHCI) yet: no disk to write")
class ReportFile(unittest.TestCase):
    def test_the_run_writes_its_lines_into_its_own_file_only(self):
        tmp = Path(tempfile.mkdtemp(prefix="sievetron-report-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        stick = tmp / "stick.img"
        shutil.copyfile(build_dir() / "sievetron-usb.img", stick)
        write_options(stick, "passes=1 tests=1 exitport=%#x" % EXIT_PORT)
        before = stick.read_bytes()
        first, sectors, ident = report_place(before, ESP_START)
        # The second stick: the FAT image with a report file of another build.
        other = tmp / "other.img"
        esp = bytearray((build_dir() / "sievetron-efi.img").read_bytes())
        at = esp.find(b'"build":"' + ident)
        self.assertGreater(at, 0)
        esp[at + 9:at + 9 + 32] = bytes(reversed(ident))
        other.write_bytes(esp)
        other_before = bytes(esp)

        media = ["-device", "qemu-xhci,id=xhci",
                 "-drive", "if=none,id=stick,file={img},format=raw",
                 "-device", "usb-storage,bus=xhci.0,drive=stick,bootindex=0"]
        second = ["-drive", "if=none,id=other,file=%s,format=raw" % other,
                  "-device", "usb-storage,bus=xhci.0,drive=other"]
        # One test over 32 MB ends within a second or two: the bit is stuck
        # before the machine runs.
        with Machine(image=stick, media=media, memory=32, ram_file=True, paused=True,
                     extra_args=DEBUG_EXIT + second, timeout=400) as m:
            m.stick_bit(STUCK, 4, 1)
            m.cont()
            self.assertEqual(m.proc.wait(timeout=300), EXIT_FAIL, m.report())
            after = (m.tmp / "floppy.img").read_bytes()

        self.assertEqual(len(after), len(before))
        changed = [i // SECTOR for i in range(0, len(after), SECTOR)
                   if after[i:i + SECTOR] != before[i:i + SECTOR]]
        self.assertTrue(changed, "nothing was written")
        outside = [b for b in changed if not first < b < first + sectors]
        self.assertEqual(outside, [], "blocks written outside the report file")
        self.assertEqual(other.read_bytes(), other_before, "the other build's stick was written")

        written = tmp / "written.img"
        written.write_bytes(after)
        text = subprocess.run(["mtype", "-i", "%s@@%d" % (written, ESP_START * SECTOR), REPORT],
                              check=True, capture_output=True, timeout=60).stdout
        lines = text.split(b"\x00", 1)[0].decode().split("\r\n")[1:]
        lines = [l for l in lines if l.strip()]
        self.assertTrue(all(sound(l) for l in lines), lines)
        self.assertTrue(lines[0].startswith('{"ev":"start"'), lines)
        self.assertTrue(any('"ev":"error"' in l and '"addr":"0x%016x"' % STUCK in l
                            for l in lines), lines)
        self.assertTrue(lines[-1].startswith('{"ev":"verdict","result":"fail"'), lines)


if __name__ == "__main__":
    unittest.main()
