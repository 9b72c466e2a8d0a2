"""A UEFI start on firmware that keeps memory of its own below 1 MB (the
SMM build, on two processors): the tester starts, the start-up screen says
where it runs and how much the firmware keeps (as much as the shell's map
shows), every place it runs from is free RAM in that map, the other
processor is woken, and stuck bits in the low memory the firmware gave up
and under the loader's place at 1 MB are each found at their address."""
import re
import unittest

import uefi
from image_syms import image_syms
from tester import Tester

PLACES = re.compile(r"Firmware keeps (\d+)K\. Tester at (\d+)K and (\d+)K, wake-up page at (\d+)K")
# Bit 4 of each address is 0: the own-address test writes 0 there and
# reads the stuck 1.  The first lies between the firmware's pages below
# 640 KB, the second where the loader put the image before its first move.
WORDS, BIT = (0x20120, 0x120120), 4


def inside(ranges, start, end):
    return any(s <= start and end <= e for s, e in ranges)


def kept_kb(serial):
    """KB of memory the shell's map shows the firmware keeping: neither
    usable by the tester nor a device's registers (uncached only)."""
    kb = 0
    for kind, _, _, pages, attr in uefi.SHELL_ROW.findall(serial):
        attr = int(attr, 16)
        usable = kind in uefi.SHELL_USABLE and attr & uefi.WRITE_BACK and not attr & uefi.KEPT
        if not usable and kind not in ("MMIO", "MMIO_Port") and attr & uefi.WRITE_BACK:
            kb += int(pages, 16) * 4
    return kb


class FirmwareKeepsLowMemory(unittest.TestCase):
    def test_the_tester_runs_from_free_places_and_tests_the_rest(self):
        with uefi.machine(self, uefi.shell_disk(self, "tests=1 upper=16M", first="memmap"),
                          memory=128, smm=True, ram_file=True,
                          extra_args=["-smp", "2"]) as m:
            # A refused start hands back to the firmware, which goes on to
            # its next boot entry: the refusal on the serial port ends the wait.
            m.wait_until(lambda: "Not started." in m.serial_text() or
                         uefi.BANNER in m.screen()[0], 240, "the tester or its refusal")
            self.assertNotIn("Not started.", m.serial_text(), m.report())
            uefi.started(m)
            row = m.wait_until(lambda: [l for l in m.screen()[12:24] if PLACES.search(l)], 60,
                               "the note on the run places")[0]
            kept, low, high, wake = (int(k) for k in PLACES.search(row).groups())
            low, high, wake = low * 1024, high * 1024, wake * 1024
            # The firmware's timers may take or give back a few pages
            # between the shell's map and the exit.
            self.assertAlmostEqual(kept, kept_kb(m.serial_text()), delta=1024)
            # The record the running tester holds, read from the copy the
            # note names: the same places and count.
            t = Tester(m, places=(low, high))
            info = uefi.boot_info(t)
            self.assertEqual(info["places"], (low, high, wake))
            self.assertEqual(info["firmware_kb"], kept)
            shell = uefi.shell_ram(m.serial_text())
            size = image_syms()["_end"]
            for start, end in ((low, low + size), (high, high + size), (wake, wake + 4096)):
                self.assertTrue(inside(shell, start, end), (hex(start), hex(end), shell))
            self.assertLess(wake, 0xA0000)
            self.assertIn("CPUs:  2", m.screen()[6], m.report())
            for addr in WORDS:
                self.assertTrue(inside(shell, addr, addr + 4), hex(addr))
                m.stick_bit(addr, BIT, 1)
            for addr in WORDS:
                found = m.wait_until(
                    lambda: [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)],
                    240, "the stuck bit at %#x" % addr)
                _, _, good, bad, bits, _ = found[0]
                self.assertEqual((bits, bad), (1 << BIT, good | 1 << BIT), m.report())


if __name__ == "__main__":
    unittest.main()
