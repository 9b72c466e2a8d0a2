"""The memory map after a UEFI start is the firmware's own, at 512 MB, 3 GB
and 6 GB: the firmware's shell prints its map, then starts the loader, and
the RAM the loader hands over, and the tester's map and size from it, are
the shell's usable ranges.  At 6 GB the memory above 4 GB is tested through
PAE: a stuck bit below and one above 4 GB are each reported at their
address.  Big guests: the suite runs this file alone."""
import unittest

import uefi
from harness import FOUR_GB
from image_syms import layout
from tester import Tester

# Below and above 4 GB in the 6 GB guest (3 GB of it below 4 GB), inside
# the range the command line sets.  Bit 4 of each word's address, and of
# the address the tester sees it at (0x82000200), is 0: the own-address
# test writes 0 there and reads the stuck 1.
LOW_WORD, HIGH_WORD, BIT = 0xB0000120, 0x102000200, 4
RANGE = "lower=2815M upper=4160M"


def tester_map(t):
    v = layout()["variables"]
    raw = t._stopped(lambda base: t.m.pmem(base + t.syms["variables"], v["size"]))
    n = int.from_bytes(raw[v["memmap_count"]:v["memmap_count"] + 4], "little")
    pairs = [(int.from_bytes(raw[v["memmap"] + 8 * i:v["memmap"] + 8 * i + 4], "little"),
              int.from_bytes(raw[v["memmap"] + 8 * i + 4:v["memmap"] + 8 * i + 8], "little"))
             for i in range(n)]
    return pairs, int.from_bytes(raw[v["mem_pages"]:v["mem_pages"] + 4], "little")


def ram_outside(ranges, others):
    """Bytes of ranges that no range of others holds."""
    n = 0
    for s, e in ranges:
        n += e - s - sum(max(0, min(e, oe) - max(s, os_)) for os_, oe in others)
    return n


def line_at(t, addr):
    return [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)]


class UefiMap(unittest.TestCase):
    def check_maps(self, m, t):
        shell = uefi.shell_ram(m.serial_text())
        info = uefi.boot_info(t)
        handed = uefi.handed_ram(info)
        self.assertTrue(shell, m.report())
        # The shell prints its map a moment before the loader takes the
        # firmware's last one: in between the firmware may free a few pages
        # of its own (seen: 21 pages near the top of RAM), never take back
        # RAM that was free.  Every byte the shell calls RAM is handed over,
        # and little else.
        self.assertEqual(ram_outside(shell, handed), 0, m.report())
        self.assertLessEqual(ram_outside(handed, shell), 64 * 4096, m.report())
        self.assertEqual(info["faults"], 0)
        pages, total = tester_map(t)
        want = [(s >> 12, e >> 12) for s, e in handed]
        self.assertEqual(pages, want, m.report())
        self.assertEqual(total, sum(e - s for s, e in want))
        return shell

    def test_map_agrees_with_the_firmwares(self):
        for memory in (512, "3G"):
            with self.subTest(memory=memory), uefi.machine(
                    self, uefi.shell_disk(self, "console=ttyS0 tests=1", first="memmap"),
                    memory=memory) as m:
                self.check_maps(m, uefi.started(m, timeout=240))

    def test_above_4g_through_pae_and_stuck_bits_at_their_address(self):
        with uefi.machine(self, uefi.shell_disk(self, "console=ttyS0 tests=1 " + RANGE,
                                                first="memmap"),
                          memory="6G", ram_file=True, timeout=600) as m:
            t = uefi.started(m, timeout=300)
            shell = self.check_maps(m, t)
            self.assertTrue(any(e > FOUR_GB for _, e in shell), shell)
            for addr in (LOW_WORD, HIGH_WORD):
                self.assertTrue(any(s <= addr < e for s, e in shell), hex(addr))
                m.stick_bit(addr, BIT, 1)
            for addr in (LOW_WORD, HIGH_WORD):
                found = m.wait_until(lambda: line_at(t, addr), 240, "the stuck bit at %#x" % addr)
                _, _, good, bad, bits, _ = found[0]
                self.assertEqual((bits, bad), (1 << BIT, good | 1 << BIT), m.report())


if __name__ == "__main__":
    unittest.main()
