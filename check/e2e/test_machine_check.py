"""Machine-check errors on a processor with the banks (QEMU's qemu64): the
monitor's "mce" command logs an error into a bank of the running guest.  A
corrected memory error with its address is reported on the ECC line with
that address, the bank and the count, named as the banks' ("MCA"), and
counted; one whose bank gave no address is reported without one; an
uncorrected one raises the machine-check exception, whose screen and log
line name the bank, its status and the address."""
import json
import re
import unittest

import boot_media
from harness import Machine
from headless import events

STATUS_ROW, ECC_COLS, ECC_COUNT_COLS = 10, slice(46, 49), slice(72, 78)
# Status: valid, enabled, MISC and ADDR valid, a corrected count of 1; code
# 0x009f: a memory controller's read error.  MISC 0x86: the address is
# physical and good from bit 6 on.
CORRECTED = 0x9C0000400000009F
NO_ADDR = 0x900000400000009F  # valid, enabled, no address, no MISC
UNCORRECTED = 0xBE0000000000009F  # also uncorrected and processor context lost
MCG_MCIP_RIPV = 0x5
ADDR, UC_ADDR, MISC = 0x2345640, 0x3456780, 0x86


def ecc_lines(screen):
    return [row for row in screen[14:24] if row[36:47] in ("corrected  ", "uncorrected")]


def log_events(m, ev):
    return [e for e in events(m.serial_text()) if e["ev"] == ev]


class MachineCheck(unittest.TestCase):
    def test_bank_errors_reported_and_an_uncorrected_one_stops(self):
        with Machine(memory=64, cpu="qemu64", qemu="qemu-system-x86_64", timeout=240,
                     boot=boot_media.kernel("console=ttyS0,115200 log")) as m:
            m.wait_serial('"ev":"test"', timeout=90)
            self.assertEqual(m.screen()[STATUS_ROW][ECC_COLS], "MCA", m.report())

            m.hmp("mce 0 1 %#x 0 %#x %#x" % (CORRECTED, ADDR, MISC))
            s = m.wait_until(lambda: (lambda s: ecc_lines(s) and s)(m.screen()), 60,
                             "the corrected error's line")
            row = ecc_lines(s)[0]
            self.assertEqual(row[11:22], "%08x%03x" % (ADDR >> 12, ADDR & 0xFFF), m.report(s))
            self.assertEqual((row[36:45], row[60:64], row[68:71], row[74:76]),
                             ("corrected", "0001", "MCA", " 1"), m.report(s))
            self.assertEqual(s[STATUS_ROW][ECC_COUNT_COLS], "     1", m.report(s))

            m.hmp("mce 0 2 %#x 0 0 0" % NO_ADDR)
            s = m.wait_until(lambda: (lambda s: len(ecc_lines(s)) == 2 and s)(m.screen()), 60,
                             "the line of the error without an address")
            row = ecc_lines(s)[1]
            self.assertEqual(row[11:34].strip(), "(no address)", m.report(s))
            self.assertEqual((row[68:71], row[74:76]), ("MCA", " 2"), m.report(s))
            self.assertEqual(s[STATUS_ROW][ECC_COUNT_COLS], "     2", m.report(s))
            eccs = log_events(m, "ecc")
            self.assertEqual(eccs, [
                {"ev": "ecc", "addr": "0x%016x" % ADDR, "syndrome": "0x01", "channel": 1,
                 "corrected": True},
                {"ev": "ecc", "syndrome": "0x01", "channel": 2, "corrected": True}])

            m.hmp("mce 0 3 %#x %#x %#x %#x" % (UNCORRECTED, MCG_MCIP_RIPV, UC_ADDR, MISC))
            s = m.wait_until(lambda: (lambda s: "Mch_Chk" in s[14] and s)(m.screen()), 60,
                             "the machine-check exception screen")
            self.assertEqual(s[13][:31], "Bank  3 Status %016x" % UNCORRECTED, m.report(s))
            self.assertEqual(s[19][:19], " Addr: %012x" % UC_ADDR, m.report(s))
            m.wait_serial('"ev":"exception"', timeout=30)
            exc = log_events(m, "exception")[-1]
            self.assertEqual((exc["vector"], exc["bank"], exc["status"], exc["addr"]),
                             (18, 3, "0x%016x" % UNCORRECTED, "0x%016x" % UC_ADDR))


if __name__ == "__main__":
    unittest.main()
