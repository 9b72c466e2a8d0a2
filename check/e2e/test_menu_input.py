"""Operator input in QEMU: address limits that hold no memory, Escape in a
number entry, and the terminal's escape sequences on the serial console.

The SerialTerminal case boots the image built with the serial console on
(build/serial/sievetron.img, or the one SIEVETRON_SERIAL_IMAGE names).
"""
import os
import time
import unittest

from harness import Machine, build_dir
from tester import Tester

SERIAL_IMAGE = os.environ.get("SIEVETRON_SERIAL_IMAGE") or str(build_dir() / "serial" / "sievetron.img")
SERIAL = unittest.skipUnless(os.path.isfile(SERIAL_IMAGE), "needs the serial console build")
RUNNING = " " + "-" * 77
REFUSED = "No memory to test in"
NOTHING = "range without memory"


class Console:
    """Menu driving shared by the cases: keys from the keyboard or, for a
    serial machine, characters from the terminal."""

    serial = False

    def boot(self, **kw):
        m = Machine(**kw)
        m.start()
        self.addCleanup(m.close)
        m.wait_for(RUNNING, timeout=90)
        self.m = m
        return m

    def keys(self, text):
        if self.serial:
            # One at a time: a menu takes the first character it polls after
            # drawing itself as the key that opened it (the line sends no
            # releases), so the next may only come once it is drawn.
            for ch in text.replace("\n", "\r"):
                self.m.serial_write(ch)
                time.sleep(0.5)
        else:
            self.m.type_keys(text)

    def escape(self):
        if self.serial:
            self.m.serial_write(b"\x1b")
        else:
            self.m.send_key("esc")

    def menu(self):
        self.keys("c")
        self.m.wait_for("Configuration:", timeout=20, row=9)
        self.m.wait_for("(0) Continue", row=20)

    def back_in_menu(self, timeout=20):
        self.m.wait_for("Configuration:", timeout=timeout, row=9)

    def limit(self, which, typed):
        """Types a limit (which: "1" lower, "2" upper) from the main menu."""
        self.keys("2" + which)
        self.m.wait_for("Lower Limit:" if which == "1" else "Upper Limit:", row=10, timeout=20)
        self.keys(typed)

    def current_limit(self, which):
        """What the limit's prompt shows as its current value; the prompt is
        left with Escape."""
        self.keys("2" + which)
        self.m.wait_for("Current:", row=12, timeout=20)
        shown = self.m.screen()[12][29:34]
        self.escape()
        self.back_in_menu()
        return shown


class AddressRange(Console, unittest.TestCase):
    def test_limits_without_memory_are_refused_and_testing_goes_on(self):
        m = self.boot(memory=64, ram_file=True)
        t = Tester(m)
        top = t.read("upper_limit")
        self.menu()
        # 1g holds all 64 MB: taken as typed.
        self.limit("2", "1g\n")
        self.back_in_menu()
        self.assertEqual(t.read("upper_limit"), 1 << 18)
        # 300 MB to 1 GB holds nothing.
        self.limit("1", "300m\n")
        m.wait_for(REFUSED, row=16, timeout=20)
        self.assertEqual(m.screen()[17][20:41], "that range: not taken")
        self.keys("x")
        self.back_in_menu()
        self.assertEqual(t.read("lower_limit"), 0)
        # Far beyond 64 GB: the upper limit stops there, and shows so.
        self.limit("2", "99999999999999\n")
        self.back_in_menu()
        self.assertEqual(t.read("upper_limit"), 1 << 24)
        self.assertEqual(self.current_limit("2"), "  64G")
        # 4 GB less a byte up to 64 GB: nothing on this machine.
        self.limit("1", "4294967295\n")
        m.wait_for(REFUSED, row=16, timeout=20)
        self.keys("x")
        self.back_in_menu()
        self.assertEqual(t.read("lower_limit"), 0)
        self.keys("0")
        m.wait_gone("Configuration:", timeout=20)
        # The whole memory is still tested: a stuck bit near the top shows.
        addr = (top - 256) * 4096 + 0x40
        m.stick_bit(addr, 3, 1)
        m.wait_until(lambda: any(e[0] == addr >> 12 and e[4] & 0x8 for e in t.error_lines()), 150,
                     "the stuck bit at %#x to be reported" % addr)
        self.assertEqual(m.screen()[3][47:52], "  64M")

    def test_passes_do_not_count_while_nothing_is_tested(self):
        m = self.boot(memory=64, ram_file=True)
        t = Tester(m)
        # Limits that hold no memory, set behind the menu's back.
        t.steer({"lower_limit": 0x2000, "upper_limit": 0x2000, "bail": 1},
                ["lower_limit", "upper_limit"])
        time.sleep(3)  # the running unit ends at its next chunk
        before = t.read("pass_count")
        time.sleep(8)
        self.assertEqual(t.read("pass_count"), before, "passes counted with nothing tested")
        self.assertEqual(m.screen()[10][56:61].strip(), str(before))
        # The Testing line says why nothing moves.
        m.wait_for(NOTHING, row=3, timeout=30)
        self.assertEqual(m.screen()[3][30:39], "Testing: ")
        # The keys still work: Test All Memory brings the testing back.
        self.menu()
        self.keys("23")
        self.back_in_menu()
        self.keys("0")
        m.wait_gone(NOTHING, timeout=60)
        m.wait_until(lambda: m.screen()[3][47:52] == "  64M", 60, "the range on the Testing line")


class NumberEntry(Console, unittest.TestCase):
    def test_escape_leaves_the_field_with_the_old_value(self):
        m = self.boot(memory=32)
        t = Tester(m)
        self.menu()
        # A typo, then Enter on a field still empty: the field stays open.
        self.limit("1", "q\n")
        time.sleep(1)
        self.assertEqual(m.screen()[10][20:32], "Lower Limit:")
        self.keys("16m")
        self.escape()
        self.back_in_menu()
        self.assertEqual(t.read("lower_limit"), 0)
        self.keys("13")
        m.wait_for("Test Number [0-10]:", row=12, timeout=20)
        self.keys("5")
        self.escape()
        self.back_in_menu()
        self.assertEqual(t.read("sel_test"), -1)
        self.assertEqual(m.screen()[10][51:55], " Std")
        self.keys("0")
        m.wait_gone("Configuration:", timeout=20)
        # Escape's release stayed in the entry: no reboot afterwards.
        time.sleep(2)
        self.assertTrue(m.alive())
        m.wait_for(RUNNING, row=11)


@SERIAL
class SerialTerminal(Console, unittest.TestCase):
    serial = True

    def test_sequences_are_no_keys_and_a_lone_escape_reboots(self):
        m = self.boot(image=SERIAL_IMAGE, memory=32)
        # Arrows and function keys while the tests run: none reboots, and
        # none of their letters acts (the C of the right arrow would open
        # the menu).
        m.serial_write(b"\x1b[C\x1b[A\x1b[B\x1b[D\x1bOP\x1b[15~\x1b[1;5C\x1bOC")
        time.sleep(4)
        self.assertTrue(m.alive(), "an escape sequence reset the machine")
        self.assertNotIn("Configuration:", m.screen()[9])
        # In the menu: Insert's 2 would open the address range.
        self.menu()
        m.serial_write(b"\x1b[2~")
        time.sleep(2)
        self.assertEqual(m.screen()[9][18:32], "Configuration:")
        # Escape from the terminal leaves a number entry, the limit kept.
        self.assertEqual(self.current_limit("2"), "  32M")
        self.limit("2", "8m")
        self.escape()
        self.back_in_menu()
        self.assertEqual(self.current_limit("2"), "  32M")
        self.keys("0")
        m.wait_gone("Configuration:", timeout=20)
        # A lone Escape is the Escape key: QEMU runs with -no-reboot, so the
        # reset ends it.
        self.escape()
        self.assertEqual(m.proc.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
