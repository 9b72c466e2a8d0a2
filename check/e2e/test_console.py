"""The operator console in QEMU: the configuration menu, the run-time keys,
the exception screen and the serial terminal, looked at as a person would.

Cases marked SERIAL boot the image built with the serial console on
(build/serial/sievetron.img, or the one SIEVETRON_SERIAL_IMAGE names).
"""
import os
import re
import unittest

from harness import Machine

from harness import build_dir
from image_syms import image_syms
from tester import HIGH, LOW

SERIAL_IMAGE = os.environ.get("SIEVETRON_SERIAL_IMAGE") or str(build_dir() / "serial" / "sievetron.img")
SERIAL = unittest.skipUnless(os.path.isfile(SERIAL_IMAGE), "needs the serial console build")

# The menu window: rows 8 to 22, columns 16 to 45.
WINDOW = (range(8, 23), range(16, 46))
# What shows once the tester is running.
RUNNING = os.environ.get("SIEVETRON_RUNNING_TEXT", " " + "-" * 77)


def window_of(screen, attrs):
    rows, cols = WINDOW
    return [(screen[r][c], attrs[r][c]) for r in rows for c in cols]


def boot(**kw):
    m = Machine(memory=32, **kw)
    m.start()
    m.wait_for(RUNNING, timeout=90)
    return m


class Menu(unittest.TestCase):
    def setUp(self):
        self.m = boot()
        self.addCleanup(self.m.close)

    def open_menu(self):
        self.m.type_keys("c")
        self.m.wait_for("Configuration:", timeout=20, row=9)
        self.m.wait_for("(0) Continue", row=20)

    def test_open_and_leave_restore_the_window_exactly(self):
        m = self.m
        before = window_of(m.screen(), m.attrs())
        for leave in ("0", "\n", " "):
            self.open_menu()
            self.assertTrue(all(a == 0x07 for _, a in window_of(m.screen(), m.attrs())))
            # One processor: no way of sharing the tests to choose.
            self.assertNotIn("(P) Processors", m.screen()[21], m.report())
            m.type_keys(leave)
            m.wait_gone("Configuration:", timeout=20)
            self.assertEqual(window_of(m.screen(), m.attrs()), before, "after %r" % leave)

    def test_select_test_three_then_default_tests(self):
        m = self.m
        self.open_menu()
        m.type_keys("1")
        m.wait_for("Test Selection:", row=9)
        m.type_keys("3")
        m.wait_for("Test Number [0-10]:", row=12)
        m.type_keys("3\n")
        m.wait_for("#3  ", row=10)
        self.assertEqual(m.screen()[10].find("#3  "), 51)
        m.wait_for("Configuration:", row=9)
        m.type_keys("11")
        m.wait_for(" Std", row=10)
        self.assertEqual(m.screen()[10].find(" Std"), 51)
        m.type_keys("0")
        m.wait_gone("Configuration:", timeout=20)

    def test_error_summary_and_report_modes(self):
        m = self.m
        self.open_menu()
        m.type_keys("4")
        m.wait_for("Test: 0   Errors: 0", row=9)
        m.wait_for("Test: 10  Errors: 0", row=19)
        m.type_keys("x")
        m.wait_for("Configuration:", row=9)
        # Mode 2 (counts only), then Beep on, each leaves the sub-menu.
        for key, marked in (("3", (13,)), ("4", (13, 14)), ("4", (13,)), ("1", (11,))):
            m.type_keys("5")
            m.wait_for("Printing Mode:", row=9)
            m.type_keys(key)
            m.wait_for("Configuration:", row=9)
            m.type_keys("5")
            m.wait_for("Printing Mode:", row=9)
            marks = tuple(r for r in range(11, 16) if m.screen()[r][21] == ">")
            self.assertEqual(marks, marked, "after key %s" % key)
            m.type_keys("0")
            m.wait_for("Configuration:", row=9)
        m.type_keys("0")

    def test_escape_reboots(self):
        m = self.m
        m.send_key("esc")
        # QEMU runs with -no-reboot: the reset ends it.
        self.assertEqual(m.proc.wait(timeout=20), 0)

    def test_escape_does_nothing_in_the_menu(self):
        m = self.m
        self.open_menu()
        m.send_key("esc")
        m.wait_for("Configuration:", row=9, timeout=2)
        self.assertTrue(m.alive())
        m.type_keys("0")
        m.wait_gone("Configuration:", timeout=20)

    def test_scroll_lock_in_the_footer(self):
        m = self.m
        m.type_keys(" ")
        m.wait_for("LOCKED", row=24, timeout=20)
        self.assertEqual(m.screen()[24].find("LOCKED"), 74)
        m.type_keys("\n")
        m.wait_gone("LOCKED", timeout=20)
        self.assertIn("(ESC)Reboot  (c)configuration", m.screen()[24])

    def test_lower_limit_changes_the_tested_range(self):
        m = self.m
        self.open_menu()
        m.type_keys("21")
        m.wait_for("Lower Limit:", row=10)
        m.type_keys("16m\n")
        m.wait_for("Configuration:", row=9, timeout=20)
        m.type_keys("0")
        m.wait_for("16M", timeout=60)

    def test_upper_limit_then_all_memory(self):
        m = self.m
        self.open_menu()
        m.type_keys("22")
        m.wait_for("Upper Limit:", row=10)
        m.type_keys("8m\n")
        m.wait_for("Configuration:", row=9, timeout=20)
        m.type_keys("0")
        # The tested range on row 3 ends at the new limit...
        m.wait_until(lambda: m.screen()[3][47:52] == "8192K", 120, "the range to end at 8 MB")
        self.open_menu()
        m.type_keys("23")
        m.wait_for("Configuration:", row=9, timeout=20)
        m.type_keys("0")
        # ...and after "Test All Memory" at the top of memory again.
        m.wait_until(lambda: m.screen()[3][47:52] in ("  32M", "  31M"), 120,
                     "the range to reach the top of memory")

    def test_bit_fade_and_uncached_selections(self):
        m = self.m
        for key, test, title in (("4", 9, "[Bit fade test"),
                                 ("5", 10, " [Moving inversions, 0 & 1")):
            self.open_menu()
            m.type_keys("1" + key)
            m.wait_for("Configuration:", row=9, timeout=20)
            m.type_keys("0")
            m.wait_for("#%-3d" % test, timeout=20, row=10)
            m.wait_for(title, timeout=120, row=2)

    def test_restart_runs_start_up_again(self):
        m = self.m
        m.wait_until(lambda: m.screen()[10][:10].strip() not in ("", "0:00:00"), 60,
                     "the elapsed time to run")
        self.open_menu()
        m.type_keys("7")
        # Start-up redraws the screen and the time starts again from zero.
        m.wait_for(RUNNING, timeout=120, row=11)
        m.wait_until(lambda: m.screen()[10][:10].strip() in ("0:00:00", "0:00:01"), 30,
                     "the elapsed time to start again")
        self.assertEqual(m.screen()[10][51:55], " Std")

    def test_memory_sizing_probe_restarts(self):
        m = self.m
        self.open_menu()
        m.type_keys("3")
        m.wait_for("Memory Sizing:", row=9)
        m.type_keys("3")
        m.wait_for(" Probed ", timeout=120)
        # Start-up reads the keyboard once for its own skip key; keys typed
        # before it has finished are not for the menu.
        m.wait_for(RUNNING, timeout=120, row=11)
        self.open_menu()
        m.type_keys("31")
        m.wait_gone(" Probed ", timeout=120)

    def test_skip_current_test(self):
        m = self.m
        m.wait_for("Test #", timeout=60)
        first = re.search(r"Test #\s*(\d+)", "".join(m.screen())).group(1)
        self.open_menu()
        # Skip, then leave the menu: the test stops at its next chunk.
        m.type_keys("120")
        m.wait_until(lambda: re.search(r"Test #\s*(\d+)", "".join(m.screen())).group(1) != first,
                     120, "the next test")


class ExceptionScreen(unittest.TestCase):
    def test_invalid_opcode_screen_and_escape(self):
        with Machine(memory=32, gdb=True) as m:
            m.wait_for(RUNNING, timeout=90)
            m.raise_exception(0x1000)
            m.wait_for("Unexpected Interrupt - Halting", timeout=20, row=12)
            s = m.screen()
            self.assertEqual(s[12][38:44], "Stack:")
            self.assertEqual(s[14][:15], " Type:   Inv_Op")
            self.assertEqual(s[15][:15], "   PC: 00001000")
            self.assertEqual(s[19][:7], "       ")  # no address line
            self.assertEqual(s[23][:37], "CS:EIP: 0f 0b" + s[23][13:37])
            for i, name in enumerate(("eax", "ebx", "ecx", "edx", "edi", "esi", "ebp", "esp")):
                self.assertRegex(s[14 + i][20:33], "%s: [0-9a-f]{8}" % name)
            # Twelve dump lines, the last on the bottom row.
            for r in range(13, 25):
                self.assertRegex(s[r][38:74], r"[0-9a-f]{8} [0-9a-f]{8}  [0-9a-f]{8} [0-9a-f]{8}")
            first = int(s[13][38:46], 16)
            self.assertEqual(int(s[24][38:46], 16), first + 44)
            self.assertEqual(int(s[13][57:65], 16), first + 48)
            m.send_key("esc")
            self.assertEqual(m.proc.wait(timeout=20), 0)

    def test_nmi_is_a_parity_error_and_testing_goes_on(self):
        with Machine(memory=32) as m:
            m.wait_for(RUNNING, timeout=90)
            m.command("inject-nmi")
            m.wait_for("Parity", timeout=30)
            self.assertNotIn("Unexpected Interrupt", "".join(m.screen()))


class Vt100:
    """Just enough of a VT100 to replay what the tester sends: cursor
    positioning, clear, colours and scroll regions (ignored), CR and LF.  As
    on a real terminal, ESC inside a sequence starts a new one and CAN or SUB
    abandons the one in progress."""

    def __init__(self):
        self.rows = [[" "] * 80 for _ in range(25)]
        self.r = self.c = 0

    def feed(self, text):
        seq = None  # the parameters of a sequence in progress
        for ch in text:
            if ch == "\x1b":
                seq = ""
            elif ch in "\x18\x1a":
                seq = None
            elif seq == "":
                seq = "[" if ch == "[" else None  # ESC and one character
            elif seq is not None:
                if ch.isalpha():
                    self._control(seq[1:], ch)
                    seq = None
                else:
                    seq += ch
            elif ch == "\r":
                self.c = 0
            elif ch == "\n":
                self.r = min(self.r + 1, 24)
            elif self.c < 80:
                self.rows[self.r][self.c] = ch
                self.c += 1

    def _control(self, args, cmd):
        if cmd == "H":
            parts = [int(p) if p else 1 for p in (args.split(";") + ["", ""])[:2]]
            self.r, self.c = min(parts[0], 25) - 1, min(parts[1], 80) - 1
        elif cmd == "J" and args == "2":
            self.rows = [[" "] * 80 for _ in range(25)]

    def lines(self):
        return ["".join(r) for r in self.rows]


@SERIAL
class SerialTerminal(unittest.TestCase):
    def setUp(self):
        self.m = Machine(image=SERIAL_IMAGE, memory=32, gdb=True)
        self.m.start()
        self.addCleanup(self.m.close)
        self.m.wait_for(RUNNING, timeout=90)

    def assert_terminal_matches(self):
        m = self.m
        # The tester freezes in the menu or on the exception screen, so the
        # line settles; then the terminal must show the screen.
        m.wait_until(lambda: self._matches(), 30, "the terminal to show the screen")

    def _matches(self):
        vt = Vt100()
        vt.feed(self.m.serial_text())
        screen = [l.replace("\x00", " ") for l in self.m.screen()]
        return vt.lines() == screen

    def test_menu_keys_and_redraw_from_the_serial_line(self):
        m = self.m
        m.serial_write(b"\x13")  # Ctrl-S: scroll lock
        m.wait_for("LOCKED", row=24, timeout=20)
        m.serial_write(b"\x11")  # Ctrl-Q
        m.wait_gone("LOCKED", timeout=20)
        m.serial_write(b"c")
        m.wait_for("Configuration:", row=9, timeout=20)
        self.assert_terminal_matches()
        m.serial_write(b"4")
        m.wait_for("Test: 0   Errors: 0", row=9, timeout=20)
        self.assert_terminal_matches()
        m.serial_write(b"x")
        m.wait_for("Configuration:", row=9, timeout=20)
        m.serial_write(b"0")
        m.wait_gone("Configuration:", timeout=20)
        m.serial_write(b"\x0c")  # Ctrl-L: the whole screen again
        m.serial_write(b"c")
        m.wait_for("Configuration:", row=9, timeout=20)
        self.assert_terminal_matches()
        m.serial_write(b"0")

    def test_exception_screen_on_the_terminal(self):
        m = self.m
        m.raise_exception(0x1000)
        m.wait_for("Unexpected Interrupt - Halting", timeout=20, row=12)
        self.assert_terminal_matches()

    def test_exception_in_the_middle_of_a_terminal_update(self):
        # The fault strikes where a line is on the screen but not yet sent:
        # the terminal must still end up showing the screen.
        syms = image_syms("serial")
        self.m.raise_exception(0x1000, when_at=[LOW + syms["ttyprint"], HIGH + syms["ttyprint"]])
        self.m.wait_for("Unexpected Interrupt - Halting", timeout=20, row=12)
        self.assert_terminal_matches()


if __name__ == "__main__":
    unittest.main()
