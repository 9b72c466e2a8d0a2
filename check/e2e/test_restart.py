"""Fresh starts in QEMU: a restart from inside a unit above 4 GB begins on the
physical view, a restart forgets the last error line, and the smallest
machines start, test what they can and say what they cannot."""
import re
import threading
import time
import unittest

from harness import Machine
from image_syms import image_syms, rows_running
from tester import LOW, SMALL_HIGH, Tester

RULE = " " + "-" * 77
HDR1 = "Tst  Pass   Failing Address          Good       Bad     Err-Bits  Count Chan Cpu"
HDR2 = "---  ----  -----------------------  --------  --------  --------  ----- ---- ---"
SIZE = re.compile(r"\s*(\d+)([KMG])")
UNIT = {"K": 1, "M": 1 << 10, "G": 1 << 20}
FOUR_GB_PAGE = 0x100000


def kb(text):
    """A size as the screen shows it ('3072M') in KB."""
    n, unit = SIZE.match(text).groups()
    return int(n) * UNIT[unit]


def low_start():
    """Row 3's first address of window 0: the first page above the low copy."""
    end = LOW + image_syms()["_end"] - image_syms().get("startup_32", 0)
    return "%4dK" % ((end + 4095) // 4096 * 4)


def started(m, timeout=120):
    m.wait_for(RULE, timeout=timeout, row=11)


def testing_from(m, start, timeout):
    """Waits until row 3 shows a unit whose range begins at `start`."""
    m.wait_until(lambda: m.screen()[3][39:44] == start, timeout, "a unit from %s" % start.strip())


def open_menu(m):
    m.type_keys("c")
    m.wait_for("Configuration:", timeout=30, row=9)


def narrow_to_high_window(m, t):
    """Only the first 64 MB above 4 GB, with the moving-inversions test: the
    units run with PAE paging on and slice 2 in view."""
    t.steer({"lower_limit": FOUR_GB_PAGE, "upper_limit": FOUR_GB_PAGE + 0x4000},
            ["lower_limit", "upper_limit"])
    t.select_test(rows_running("run_movinv_ones")[0])
    testing_from(m, "4096M", 120)


class RestartAboveFourGb(unittest.TestCase):
    """3 GB below 4 GB and 1.5 GB above: a restart and a change of memory
    sizing, both made from the menu while a window above 4 GB is tested."""

    def test_fresh_starts_begin_with_paging_off(self):
        syms = image_syms()
        with Machine(memory=4608, cpu="qemu32,+pae,+pse36", ram_file=True, gdb=True, timeout=600) as m:
            started(m)
            t = Tester(m)
            narrow_to_high_window(m, t)

            # Restart.  The first test of the fresh start is the walking-ones
            # test over window 0 (all RAM below 4 GB); it is caught at its
            # entry, with its range on row 3.
            open_menu(m)
            seen = []

            def at_hit(addr, packet):
                if not seen:
                    regs = m.hmp("info registers")
                    seen.append((int(re.search(r"CR0=([0-9a-f]{8})", regs).group(1), 16),
                                 m.screen()[3]))

            keys = threading.Timer(1.0, lambda: m.type_keys("7"))
            keys.start()
            m.breakpoint_hits([LOW + syms["addr_tst1"]], 25, at_hit)
            keys.join()
            self.assertTrue(seen, "the walking-ones test never ran after the restart\n" + m.report())
            cr0, row3 = seen[0]
            self.assertEqual(cr0 >> 31, 0, "paging on in window 0 after a restart: %s" % row3)
            self.assertEqual(row3[39:44], low_start(), row3)
            # Window 0 ends with the RAM below 4 GB, at 3 GB.
            self.assertEqual(kb(row3[47:52]), 3 << 20, row3)

            # Memory sizing by probe reads the addresses below 4 GB: with the
            # slice above 4 GB still in view it would find RAM up to 4 GB.
            narrow_to_high_window(m, t)
            open_menu(m)
            m.type_keys("3")
            m.wait_for("Memory Sizing:", row=9)
            m.type_keys("3")
            m.wait_for(" Probed ", timeout=120, row=10)
            found = m.wait_until(lambda: SIZE.match(m.screen()[4][10:15]) and m.screen()[4][10:15],
                                 60, "the memory size after the probe")
            # The probe starts at the end of the image, so the first 640 KB
            # count less the image: the size shown, in whole MB, is 3 GB
            # or, with a larger image, 1 MB below it (never the 4 GB the
            # slice above 4 GB would give).
            self.assertIn(kb(found), ((3 << 20) - 1024, 3 << 20), m.report())
            # And the tests that follow keep to the memory under test: the
            # screen stays the tester's.
            testing_from(m, low_start(), 120)
            s = m.screen()
            self.assertEqual(s[11].rstrip(), RULE, m.report())
            self.assertEqual(kb(s[3][47:52]), 3 << 20, m.report())


class RestartForgetsErrors(unittest.TestCase):
    def test_error_after_restart_is_a_fresh_line_under_a_header(self):
        addr = 0x1000100
        with Machine(memory=32, ram_file=True) as m:
            started(m)
            t = Tester(m)
            # Bit 8 stuck at 1: the word's own address has it set, so the
            # address tests pass and the moving-inversions tests find it,
            # on every pass, as a repeat of the last line.
            m.stick_bit(addr, 8, 1)
            mine = lambda: [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)]
            m.wait_until(lambda: any(l[5] >= 2 for l in mine()), 120, "a repeated error line")

            open_menu(m)
            m.type_keys("7")
            m.wait_until(lambda: m.screen()[12].strip() == "", 60, "the restart to clear the screen")
            started(m)
            # The same failure again: a new line, Count from 1, under the
            # header, which the first error of the fresh start writes again.
            got = m.wait_until(mine, 120, "the error line after the restart")
            s = m.screen()
            self.assertEqual((s[12][:len(HDR1)], s[13][:len(HDR2)]), (HDR1, HDR2), m.report())
            self.assertEqual(got[0][4], 0x100)
            errors = int(s[10][63:69])
            self.assertTrue(1 <= got[0][5] <= errors, m.report())


class SmallMachines(unittest.TestCase):
    def test_two_megabytes_start_and_test_the_first_640k(self):
        # The low copy's page tables are read by nothing while paging is off:
        # only a test of window 1, run from a copy above 640 KB, finds a
        # stuck bit there.
        addr = LOW + image_syms()["pd3"] + 0x800
        with Machine(memory=2, ram_file=True) as m:
            started(m, 60)
            t = Tester(m)
            testing_from(m, "   0K", 60)
            self.assertEqual(m.screen()[3][58:68], " Relocated")

            # Window 1's units are short: the screen may still show one that
            # has ended.  The copy at 1 MB runs again with the next of them.
            def high_copy_runs():
                m.command("stop")
                try:
                    return t.running_base() == SMALL_HIGH
                finally:
                    m.command("cont")

            m.wait_until(high_copy_runs, 60, "the copy at 1 MB running", poll=0.2)
            m.stick_bit(addr, 4, 1)
            found = m.wait_until(
                lambda: [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)],
                120, "the stuck bit under the low copy")
            self.assertEqual(found[0][4], 0x10, m.report())
            self.assertNotIn("Not tested", m.screen()[7])

    def test_one_megabyte_runs_and_names_what_it_cannot_test(self):
        with Machine(memory=1) as m:
            started(m, 60)
            m.wait_until(lambda: m.screen()[10][56:61].strip() not in ("", "0"), 120, "a pass")
            s = m.screen()
            low_end = (LOW + image_syms()["_end"] + 4095) // 4096 * 4
            self.assertEqual(s[7][:25], "Not tested:    0K - %4dK" % low_end, m.report())
            self.assertEqual(s[10][63:69], "     0", m.report())

    def test_too_little_base_memory_is_said_and_halts(self):
        # A BIOS that reports 96 KB of base memory: no room for the low copy.
        with Machine(memory=2, gdb=True, paused=True) as m:
            def at_hit(addr, packet):
                packet("M413,2:6000")

            hits = m.breakpoint_hits([0x10000], 20, at_hit)
            self.assertEqual(hits[0x10000], 1, m.report())
            m.wait_for("Not enough memory to run", timeout=30, row=0)
            s = m.screen()
            need = (LOW + image_syms()["_end"] + 1023) // 1024
            self.assertIn("needs %4dK" % need, s[0], m.report())
            self.assertIn("reports   96K.  Halted.", s[1], m.report())
            time.sleep(2)
            self.assertEqual(m.screen()[:3], s[:3])
            self.assertNotIn(RULE, m.screen())


if __name__ == "__main__":
    unittest.main()
