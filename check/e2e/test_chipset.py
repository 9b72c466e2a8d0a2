"""The chipset line of the start-up screen in QEMU.

Row 5 holds "Chipset : " and, from column 10, the name of the host bridge's
row of the chipset table with its ECC state; the ECC column of the status
line (row 10, columns 46-48) shows whether ECC errors are polled.  QEMU's pc
machine has an i440FX host bridge (8086:1237), which has no ECC; its q35
machine has a host bridge the table does not know.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

CHIPSET_ROW = 5
NAME_COL = 10
STATUS_ROW = 10
ECC_COLS = slice(46, 49)
BOOT_TIMEOUT = 90


def wait_for_summary(m):
    """Wait until the start-up screen has identified the chipset and drawn
    the status line below it; returns the screen."""
    m.wait_for("Chipset : ", timeout=BOOT_TIMEOUT, row=CHIPSET_ROW)
    m.wait_until(lambda: m.screen()[STATUS_ROW][ECC_COLS].strip(), timeout=BOOT_TIMEOUT,
                 what="the ECC column of the status line")
    return m.screen()


class ChipsetLine(unittest.TestCase):
    def test_i440fx_named_with_polling_off(self):
        with harness.Machine(memory=32) as m:
            screen = wait_for_summary(m)
            line = screen[CHIPSET_ROW]
            self.assertEqual(line[:NAME_COL], "Chipset : ", m.report())
            # No ECC capability: nothing follows the name, no readers run.
            self.assertEqual(line[NAME_COL:].rstrip(), "Intel i440fx", m.report())
            self.assertEqual(screen[STATUS_ROW][ECC_COLS], "off", m.report())

    def test_unknown_host_bridge_leaves_the_line_empty(self):
        with harness.Machine(memory=32, machine="q35") as m:
            screen = wait_for_summary(m)
            self.assertEqual(screen[CHIPSET_ROW].rstrip(), "Chipset :", m.report())
            self.assertEqual(screen[CHIPSET_ROW + 1].strip(), "", m.report())
            self.assertEqual(screen[STATUS_ROW][ECC_COLS], "off", m.report())

    def test_ecc_menu_on_keeps_polling_off_without_detection(self):
        with harness.Machine(memory=32) as m:
            wait_for_summary(m)
            m.send_key("c")
            m.wait_for("(6) ECC Mode", timeout=30)
            m.send_key("6")
            m.wait_for("ECC Polling Mode:", timeout=30)
            m.send_key("2")
            m.wait_gone("ECC Polling Mode:", timeout=30)
            # The menu window ends at column 45; the ECC column is outside it.
            self.assertEqual(m.screen()[STATUS_ROW][ECC_COLS], "off", m.report())
            self.assertIn("Intel i440fx", m.screen()[CHIPSET_ROW], m.report())


if __name__ == "__main__":
    unittest.main()
