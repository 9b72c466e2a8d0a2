"""The USB keyboard on machines without a keyboard controller: the tester
drives its own xHCI controller, finds the keyboard on a root port, behind
two tiers of hubs or plugged in while it runs, and takes its keys as the
PS/2 keys.  QEMU routes the keys it is sent to the USB keyboard when the
machine has no other.  The controller writes a block of memory by itself:
a whole pass with keys pressed finds nothing there, and a stuck bit is
still found where it is."""
import re
import time
import unittest

import uefi
from harness import Machine
from tester import Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
NO_KBC_PC = "pc,i8042=off"
NO_KBC_Q35 = "q35,i8042=off"
XHCI = ["-device", "qemu-xhci,id=xhci"]
# Two processors: both test, neither may touch the controller's block.
BEHIND_HUBS = ["-smp", "2"] + XHCI + ["-device", "usb-hub,bus=xhci.0,port=1", "-device",
                      "usb-hub,bus=xhci.0,port=1.2", "-device", "usb-kbd,bus=xhci.0,port=1.2.3"]
HELP_SHORT = "(ESC)Reboot (c)configuration (SP)scroll_lock (CR)scroll_unlock"


def footer_input(m):
    return (m.screen()[24][62:74].split() or [""])[-1]


def reserved_kb(m):
    shown = m.screen()[10].split()[2]
    return int(shown[:-1]) << (10 if shown.endswith("M") else 0)


def errors_shown(m):
    return int(m.screen()[10][62:70])


class UsbKeys:
    """The menu driven from the USB keyboard: a test chosen by its number,
    a second number entry left with Escape, the menu left, the choice
    running."""

    def menu_by_usb(self, m, t):
        m.send_key("c")
        m.wait_for("Configuration:", timeout=30, row=9)
        m.type_keys("13", pause=0.5)
        m.wait_for("Test Number [0-10]:", row=12, timeout=30)
        m.type_keys("5\n", pause=0.5)
        m.wait_for("Configuration:", timeout=30, row=9)
        m.type_keys("13", pause=0.5)
        m.wait_for("Test Number [0-10]:", row=12, timeout=30)
        m.type_keys("7", pause=0.5)
        m.send_key("esc")
        m.wait_for("Configuration:", timeout=30, row=9)
        m.send_key("0")
        m.wait_gone("Configuration:", timeout=30)
        m.wait_for("Test #5 ", row=2, timeout=60)
        self.assertEqual(t.read("sel_test"), 5)
        # Escape's release stayed in the entry; the next Escape resets, and
        # QEMU runs with -no-reboot.
        time.sleep(2)
        self.assertTrue(m.alive(), m.report())
        m.send_key("esc")
        self.assertEqual(m.proc.wait(timeout=30), 0, m.report())


class BiosBehindHubs(UsbKeys, unittest.TestCase):
    def test_a_pass_with_keys_is_clean_then_a_stuck_bit_shows_and_the_menu_works(self):
        with Machine(machine=NO_KBC_PC, memory=32, ram_file=True, extra_args=BEHIND_HUBS,
                     timeout=600) as m:
            m.wait_for(BANNER, timeout=90, row=0)
            m.wait_for(RULE, timeout=60, row=11)
            m.wait_until(lambda: footer_input(m) == "USB+serial", 30, "USB in the footer")
            self.assertEqual(m.screen()[24][:62], HELP_SHORT)
            self.assertIn("CPUs:  2", m.screen()[6], m.report())
            t = Tester(m)
            # The block the controller writes is reserved, not tested.
            self.assertGreaterEqual(reserved_kb(m), 1024, m.report())
            # Keys all through a default pass: scroll lock on and off.
            deadline = time.monotonic() + 300
            while t.read("pass_count") < 1:
                if time.monotonic() > deadline:
                    self.fail("no pass done\n" + m.report())
                m.send_key("spc")
                m.wait_for("LOCKED", row=24, timeout=30)
                m.send_key("ret")
                m.wait_gone("LOCKED", row=24, timeout=30)
                time.sleep(2)
            self.assertEqual(errors_shown(m), 0, m.report())
            self.assertEqual(t.error_lines(), [])
            # Sizing by probing starts the run again: the probe writes no
            # word of the block and the new map leaves it out too.
            m.send_key("c")
            m.wait_for("Configuration:", timeout=30, row=9)
            m.type_keys("3", pause=0.5)
            m.wait_for("(3) Probe", timeout=30)
            m.type_keys("3", pause=0.5)
            # The restart draws the status line anew: wait for it whole.
            m.wait_until(lambda: "Probed" in m.screen()[10]
                         and re.fullmatch(r"\d+[KM]", m.screen()[10].split()[2]), 60,
                         "the probed map and its reserved memory")
            self.assertEqual(reserved_kb(m), 1024, m.report())
            stuck = 0x1234560
            m.stick_bit(stuck, 4, 1)
            found = m.wait_until(lambda: [e for e in t.error_lines()
                                          if (e[0], e[1]) == (stuck >> 12, stuck & 0xFFF)],
                                 150, "the stuck bit at %#x" % stuck)
            self.assertEqual(found[0][4], 0x10, m.report())
            self.menu_by_usb(m, t)


class UefiFirmwareKeyboard(unittest.TestCase):
    def test_the_keyboard_the_firmware_drove_is_taken_over(self):
        with uefi.machine(self, uefi.disk(self, "sievetron-efi.img"), memory=256,
                          machine=NO_KBC_Q35, extra_args=XHCI + ["-device", "usb-kbd"]) as m:
            uefi.started(m)
            # The firmware puts the controller's registers above 4 GB: the
            # tester reaches them through its PAE window.
            bar = re.search(r"BAR0: 64 bit memory at (0x[0-9a-f]+)",
                            m.hmp("info pci").split("USB controller", 1)[1])
            self.assertGreater(int(bar.group(1), 16), 1 << 32)
            m.wait_until(lambda: footer_input(m) == "USB+serial", 30, "USB in the footer")
            m.send_key("c")
            m.wait_for("Configuration:", timeout=30, row=9)
            m.send_key("0")
            m.wait_gone("Configuration:", timeout=30)
            time.sleep(1)
            m.send_key("esc")
            self.assertEqual(m.proc.wait(timeout=30), 0, m.report())


class UefiPlugged(UsbKeys, unittest.TestCase):
    def test_no_keyboard_then_one_plugged_in_drives_the_menu(self):
        with uefi.machine(self, uefi.disk(self, "sievetron-efi.img"), memory=256,
                          machine=NO_KBC_Q35, extra_args=XHCI) as m:
            t = uefi.started(m)
            m.wait_until(lambda: footer_input(m) == "serial", 30, "serial in the footer")
            self.assertGreaterEqual(reserved_kb(m), 1024, m.report())
            # The tests run without any keyboard.
            m.wait_until(lambda: m.screen()[1][30:40] != "", 5, "the test line")
            m.command("device_add", {"driver": "usb-kbd", "bus": "xhci.0", "id": "kbd"})
            m.wait_until(lambda: footer_input(m) == "USB+serial", 30, "USB in the footer")
            self.menu_by_usb(m, t)


if __name__ == "__main__":
    unittest.main()
