"""Keys at the PC keyboard as an operator presses them: every key sends a
press and, a moment later, a release, and the run-time handler takes a
release for the press of its key.
"""
import time
import unittest

from harness import Machine, build_dir
from image_syms import pass_rows
from tester import Tester

RUNNING = " " + "-" * 77


class MenuKeys(unittest.TestCase):
    def boot(self, image=None):
        m = Machine(image=image, memory=32)
        m.start()
        self.addCleanup(m.close)
        m.wait_for(RUNNING, timeout=90)
        return m

    def lock_shown(self, m):
        time.sleep(1.5)
        return m.screen()[24][74:80]

    def leave_menu_with(self, m, key):
        m.type_keys("c")
        m.wait_for("Configuration:", timeout=20, row=9)
        m.send_key(key)
        m.wait_gone("Configuration:", timeout=20, row=9)

    def test_the_key_that_leaves_the_menu_does_not_lock_or_unlock_scrolling(self):
        # The image with the serial console on takes keys from both; the
        # keyboard's keys still come with releases there.
        for image in (None, build_dir() / "serial" / "sievetron.img"):
            with self.subTest(image=image or "standard"):
                self.leaving_keeps_the_lock(self.boot(image))

    def leaving_keeps_the_lock(self, m):
        # Space leaves the menu; its release must not freeze the error area.
        self.leave_menu_with(m, "spc")
        self.assertEqual(self.lock_shown(m), "      ")
        # A lock the operator set survives leaving the menu with Enter.
        m.send_key("spc")
        self.assertEqual(self.lock_shown(m), "LOCKED")
        self.leave_menu_with(m, "ret")
        self.assertEqual(self.lock_shown(m), "LOCKED")
        # Outside the menu the two keys still lock and unlock.
        m.send_key("ret")
        self.assertEqual(self.lock_shown(m), "      ")


class DefaultTestsAfterOne(unittest.TestCase):
    def menu(self, m, keys, title):
        m.type_keys(keys)
        m.wait_for(title, timeout=20, row=9)

    def test_the_sequence_taken_up_in_the_middle_is_no_pass(self):
        m = Machine(memory=32)
        m.start()
        self.addCleanup(m.close)
        m.wait_for(RUNNING, timeout=90)
        t = Tester(m)
        self.menu(m, "c", "Configuration:")
        self.menu(m, "1", "Test Selection:")
        m.type_keys("3")
        m.wait_for("Test Number", timeout=20)
        m.type_keys("7")
        m.send_key("ret")
        m.wait_for("Configuration:", timeout=20, row=9)
        m.type_keys("0")
        m.wait_until(lambda: m.screen()[2][36:38].strip() == "7", 60, "test 7 selected")
        # Default Tests: the sequence goes on after test 7 and wraps.
        self.menu(m, "c", "Configuration:")
        self.menu(m, "1", "Test Selection:")
        m.type_keys("1")
        m.wait_for("Configuration:", timeout=20, row=9)
        m.type_keys("0")
        m.wait_gone("Configuration:", timeout=20, row=9)
        before = t.read("pass_count")
        m.wait_until(lambda: 0 <= t.read("cur_test") < 7, 120, "the sequence wrapped", poll=0.5)
        self.assertEqual(t.read("pass_count"), before, "tests 0 to 6 did not run\n" + m.report())
        # The next pass runs every test and counts.
        last = pass_rows()[-1]
        m.wait_until(lambda: t.read("cur_test") == last, 240, "the pass's last test", poll=0.5)
        m.wait_until(lambda: 0 <= t.read("cur_test") < 7, 120, "the next pass", poll=0.5)
        self.assertEqual(t.read("pass_count"), before + 1, m.report())


if __name__ == "__main__":
    unittest.main()
