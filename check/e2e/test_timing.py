"""The memory-timing menus in QEMU.  QEMU's pc machine has an i440FX host
bridge (8086:1237) and no AMD64 memory controller at 0:18.0, so
"(9) Adv. Options" must show the "Not supported !" message, never the
disclaimer, and come back to the configuration menu.
"""
import os
import time
import unittest

from harness import Machine

# What shows once the tester is running: the key help line.
RUNNING = os.environ.get("SIEVETRON_RUNNING_TEXT", "(c)configuration")
DISCLAIMER_TEXTS = ("Disclaimer", "Modifying timing", "proceed at your own risk")


class AdvancedOptions(unittest.TestCase):
    def setUp(self):
        self.m = Machine(memory=32)
        self.addCleanup(self.m.close)
        self.m.start()
        self.m.wait_for(RUNNING, timeout=90)

    def assert_no_disclaimer(self, screen):
        for text in DISCLAIMER_TEXTS:
            self.assertFalse(any(text in line for line in screen),
                             "%r shown\n%s" % (text, "\n".join(screen)))

    def open_menu(self):
        self.m.type_keys("c")
        self.m.wait_for("Configuration:", timeout=20, row=9)
        self.m.wait_for("(9) Adv. Options", row=19)

    def advanced_options(self):
        """Press 9 and watch every screen until the message is up."""
        m = self.m
        m.type_keys("9")

        def message():
            screen = m.screen()
            self.assert_no_disclaimer(screen)
            return "Not supported !" in screen[12] and screen

        screen = m.wait_until(message, 20, "the Not supported message", poll=0.05)
        self.assertEqual(screen[11][20:35], "   Chipset     ")
        self.assertEqual(screen[12][20:35], "Not supported !")
        self.assertEqual(screen[9][16:46].strip(), "")
        return screen

    def test_unsupported_controller_shows_the_message_and_returns(self):
        m = self.m
        self.open_menu()
        for visit in range(2):
            self.advanced_options()
            # The message waits for a key.
            time.sleep(1.5)
            screen = m.screen()
            self.assertIn("Not supported !", screen[12], "visit %d" % visit)
            self.assert_no_disclaimer(screen)
            m.type_keys("x")
            m.wait_gone("Not supported !", timeout=20)
            m.wait_for("Configuration:", timeout=20, row=9)
            m.wait_for("(9) Adv. Options", row=19)
            self.assert_no_disclaimer(m.screen())
        m.type_keys("0")
        m.wait_gone("Configuration:", timeout=20)


if __name__ == "__main__":
    unittest.main()
