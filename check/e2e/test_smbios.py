"""The firmware's SMBIOS tables as QEMU builds them, with the machine's
identity and the memory device's names given on its command line: the
start-up screen's row of devices, the menu's page, the log's start line, the result code's id=, and a stuck bit's device named on its error
line and in its log line where a device range holds it beyond doubt, and
named nowhere where QEMU's own tables give no ranges (it builds none)."""
import shutil
import struct
import tempfile
import unittest
from pathlib import Path

import result_code as rc
import uefi
from harness import Machine
from headless import events, floppy_with

RULE = " " + "-" * 77
IDENTITY = ["-smbios", "type=1,manufacturer=Acme Corp,product=Bench 9,serial=SN-0042",
            "-smbios", "type=17,loc_pfx=DIMM_A,manufacturer=Maker,part=PN-42,serial=DS99"]
# QEMU names its single device of a small machine "<prefix> 0", handle 0x1100.
LOCATOR, DEVICE_HANDLE = "DIMM_A 0", 0x1100
STUCK = (0x345678, 3, 1)
WORDS = "console=ttyS0,115200 log passes=1 tests=2 upper=8m"


def device_range(path, start_kb, end_kb, handle=DEVICE_HANDLE, position=0, depth=0):
    """A type-20 structure (a device's mapped range, in KB) as QEMU's
    -smbios file= takes it."""
    path.write_bytes(struct.pack("<BBHIIHHBBB", 20, 0x13, 0x1400, start_kb, end_kb, handle,
                                 0x1300, 1, position, depth) + b"\0\0")
    return ["-smbios", "file=%s" % path]


class BiosTables(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="sievetron-smbios-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_failing(self, tables):
        """A one-pass run on 32 MB with a stuck bit: its screen's error row,
        its log and its result code's line."""
        image = floppy_with(self, self.dir, WORDS)
        with Machine(memory=32, image=image, ram_file=True, timeout=300,
                     extra_args=IDENTITY + tables) as m:
            # Stuck from the start: the pass takes seconds.
            stuck = m.stick_bit(*STUCK)
            line = rc.wait_code(m, rc.text_code, 200)
            stuck.stop()
            # A key: the screen as the stop left it, the first error line on
            # row 14.
            m.send_key("spc")
            m.wait_for("Done: 1 pass", row=24, timeout=30)
            s = m.screen()
            return s[7], s[14], events(m.serial_text()), line

    def test_a_device_range_names_the_failing_device(self):
        row7, row, log, line = self.run_failing(device_range(self.dir / "t20.bin", 0, 32 * 1024 - 1))
        self.assertEqual(row7.rstrip(), "DIMMs   : 1 x 32M RAM", row7)
        # The locator's last word in the Chan column.
        self.assertEqual(row[72:76], "0   ", row)
        start = next(e for e in log if e["ev"] == "start")
        self.assertEqual((start["smbios"], start["sys_maker"], start["sys_product"],
                          start["sys_serial"], start["dimms"]),
                         ("read", "Acme Corp", "Bench 9", "SN-0042", 1), start)
        self.assertEqual([(d["locator"], d["size_kb"], d["maker"], d["part"], d["serial"])
                          for d in start["dimm_list"]],
                         [(LOCATOR, 32 * 1024, "Maker", "PN-42", "DS99")])
        errors = [e for e in log if e["ev"] == "error"]
        self.assertTrue(errors, log)
        self.assertEqual({e.get("dimm") for e in errors}, {LOCATOR}, errors)
        self.assertIn(" id=SN-0042 ", line)

    def test_interleaved_or_absent_ranges_name_none(self):
        for what, tables in (("QEMU's own tables", []),
                             ("an interleaved range",
                              device_range(self.dir / "t20i.bin", 0, 32 * 1024 - 1, position=1,
                                           depth=2))):
            with self.subTest(what):
                _, row, log, _ = self.run_failing(tables)
                self.assertEqual(row[72:76], "    ", row)
                errors = [e for e in log if e["ev"] == "error"]
                self.assertTrue(errors, log)
                self.assertFalse([e for e in errors if "dimm" in e], errors)


class UefiTables(unittest.TestCase):
    def test_the_loader_hands_over_the_tables(self):
        media = uefi.disk(self, "sievetron-efi.img")
        with uefi.machine(self, media, memory=256, extra_args=IDENTITY) as m:
            t = uefi.started(m)
            self.assertEqual(m.screen()[7].rstrip(), "DIMMs   : 1 x 256M RAM", m.report())
            raw = t._stopped(lambda base: m.pmem(base + t.syms["boot_info"],
                                                 uefi.BOOT_INFO_BYTES + 20))
            size, lo, hi, lo3, hi3 = struct.unpack_from("<5I", raw, uefi.BOOT_INFO_BYTES)
            # The record's size: the loader fills the fields after it.
            self.assertEqual(size, uefi.BOOT_INFO_BYTES + 20)
            self.assertNotEqual(lo | hi | lo3 | hi3, 0)
            m.type_keys("c")
            m.wait_for("(D) DIMMs", timeout=30, row=21)
            m.type_keys("d")
            m.wait_for("Memory Devices:", timeout=30, row=9)
            s = m.screen()
            self.assertEqual(s[10][17:34], "Acme Corp Bench 9", m.report())
            self.assertEqual(s[11][17:28], "S/N SN-0042", m.report())
            self.assertEqual(s[12][17:45].rstrip(), "DIMM_A 0     256M RAM", m.report())
            self.assertEqual(s[13][17:45].rstrip(), " Maker PN-42 DS99", m.report())


if __name__ == "__main__":
    unittest.main()
