"""The host report reading the report file off a boot stick: a small FAT
volume behind a partition table written here, lines with their checksums,
one of them damaged; and sticks without the tester's file."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "sievetron-report")
BUILD = os.environ.get("SIEVETRON_BUILD", os.path.join(os.path.dirname(__file__), "..", "..",
                                                       "build"))
SECTOR = 512
BUILD_ID = "0123456789abcdef0123456789abcdef"
START = '{"ev":"start","version":"1.50","mem_kb":65536,"options":"passes=1"'
ERROR = ('{"ev":"error","addr":"0x%016x","expected":"0x00000000","actual":"0x00000100",'
         '"bits":"0x00000100","test":3,"pass":0,"count":1')
PASS = '{"ev":"pass","pass":1,"errors":%d,"seconds":61'
VERDICT = '{"ev":"verdict","result":"%s","errors":%d,"passes":1,"seconds":61'


def checked(body):
    """A line as the tester writes it into the file."""
    return '%s,"crc":"%08x"}\r\n' % (body, zlib.crc32(body.encode()))


def stick(lines, vol=2048, cluster=3, build=BUILD_ID, at_lie=0):
    """A disk with one FAT partition at block `vol`: one-sector clusters,
    data from the volume's block 4, the report file at `cluster`."""
    disk = bytearray((vol + 64) * SECTOR)
    disk[446 + 4] = 0x0E
    struct.pack_into("<I", disk, 446 + 8, vol)
    disk[510:512] = b"\x55\xaa"
    boot = vol * SECTOR
    struct.pack_into("<HBHBHH", disk, boot + 11, SECTOR, 1, 1, 2, 16, 64)
    struct.pack_into("<H", disk, boot + 22, 1)
    at = 4 + cluster - 2
    header = '{"ev":"report","build":"%s","at":%d,"sectors":40}' % (build, at + at_lie)
    disk[(vol + at) * SECTOR:(vol + at) * SECTOR + len(header)] = header.encode()
    text = "".join(lines).encode()
    disk[(vol + at + 1) * SECTOR:(vol + at + 1) * SECTOR + len(text)] = text
    return bytes(disk)


def run(disk, *args):
    with tempfile.NamedTemporaryFile(suffix=".img") as f:
        f.write(disk)
        f.flush()
        p = subprocess.run([sys.executable, os.path.abspath(TOOL), "--stick", f.name, *args],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


class ReportStick(unittest.TestCase):
    def test_a_damaged_line_is_named_and_left_out(self):
        good, hit = 0x345600, 0x9abc00
        damaged = checked(ERROR % hit).replace("0x00000100", "0x00000900", 1)
        lines = [checked(START), checked(ERROR % good), damaged, checked(PASS % 2),
                 checked(VERDICT % ("fail", 2))]
        status, out, _ = run(stick(lines))
        self.assertEqual(status, 1, out)
        self.assertIn("5 lines, 1 damaged", out)
        self.assertIn("line 3 damaged", out)
        self.assertIn("fail", out)
        report = out.split("\nMachine", 1)[1]
        self.assertIn("%x" % good, report)
        self.assertNotIn("%x" % hit, report)

    def test_a_sound_passing_file_passes(self):
        # Behind a partition table, and a bare volume from block 0.
        for layout in ({}, {"vol": 0, "cluster": 2}):
            with self.subTest(**layout):
                disk = stick([checked(START), checked(PASS % 0), checked(VERDICT % ("pass", 0))],
                             **layout)
                status, out, err = run(disk)
                self.assertEqual(status, 0, out + err)
                self.assertIn("3 lines, 0 damaged", out)

    def test_a_line_without_its_checksum_is_damaged(self):
        lines = [checked(START), '{"ev":"pass","pass":1,"errors":0}\r\n',
                 checked(VERDICT % ("pass", 0))]
        status, out, _ = run(stick(lines))
        self.assertEqual(status, 1)
        self.assertIn("line 2 damaged", out)

    def test_no_file_of_the_tester(self):
        for name, disk in (("blank", bytes(64 * SECTOR)),
                           ("header naming another place", stick([checked(START)], at_lie=1)),
                           ("no header", stick([checked(START)], build="x" * 32))):
            with self.subTest(name):
                status, _, err = run(disk)
                self.assertEqual(status, 2)
                self.assertIn("no report file", err)

    def test_the_built_media_carry_an_empty_report_file(self):
        for name in ("sievetron-efi.img", "sievetron-usb.img", "sievetron.iso"):
            path = os.path.join(BUILD, name)
            if not os.path.exists(path):
                self.skipTest("no built media in %s" % BUILD)
            with self.subTest(name):
                p = subprocess.run([sys.executable, os.path.abspath(TOOL), "--stick", path],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertIn("0 lines, 0 damaged", p.stdout.decode())
                self.assertRegex(p.stdout.decode(), r"build [0-9a-f]{32}")


if __name__ == "__main__":
    unittest.main()
