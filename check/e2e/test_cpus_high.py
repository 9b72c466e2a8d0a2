"""Four processors above 4 GB: on a guest just over 4 GB, with the tested
range cut down to 1 MB at 4.1 GB (seen through PAE at 2 to 4 GB), a stuck
bit in each processor's quarter is reported at its physical address by the
processor that owns the quarter: every processor sees the window through
the first processor's page tables."""
import time
import unittest

from harness import Machine
from image_syms import rows_running
from test_cpus import RULE, SMP, error_lines
from tester import Tester

ONES_AND_ZEROS = rows_running("run_movinv_ones")[0]
BASE = 0x108000000  # 4.1 GB
RANGE_PAGES = 0x100  # 1 MB: four slices of 256 KB
# In the middle of each quarter, 128 KB from either boundary.
BITS = tuple((BASE + k * 0x40000 + 0x20000 + 4 * k, 3 + k, k & 1, k) for k in range(4))
STEERED = ("sel_test", "lower_limit", "upper_limit")


class HighSlices(unittest.TestCase):
    def test_each_quarter_above_4gb_with_its_processor(self):
        with Machine(memory=4160, cpu="qemu32,+pae,+pse36", ram_file=True, timeout=600,
                     extra_args=SMP) as m:
            m.wait_for("Sievetron", timeout=120, row=0)
            m.wait_for(RULE, timeout=120, row=11)
            self.assertIn("CPUs:  4", m.screen()[6])
            t = Tester(m)
            page = BASE >> 12
            values = dict(lower_limit=page, upper_limit=page + RANGE_PAGES,
                          sel_test=ONES_AND_ZEROS, cur_test=-1, pass_count=-1, bail=1)
            t.steer(values, STEERED)
            m.wait_for("Testing: %4dM" % (BASE >> 20), timeout=60, row=3)
            for addr, bit, value, _ in BITS:
                m.stick_bit(addr, bit, value)
            want = {(addr & ~3, cpu) for addr, _, _, cpu in BITS}
            seen = set()
            deadline = time.monotonic() + 300
            while time.monotonic() < deadline and not want <= {(a, c) for a, _, _, _, c in seen}:
                seen.update(error_lines(m))
                time.sleep(0.05)
            self.assertLessEqual(want, {(a, c) for a, _, _, _, c in seen}, m.report())
            masks = {addr & ~3: 1 << bit for addr, bit, _, _ in BITS}
            for addr, good, bad, _, cpu in seen:
                self.assertIn((addr, cpu), want, hex(addr))
                self.assertEqual(good ^ bad, masks[addr], hex(addr))


if __name__ == "__main__":
    unittest.main()
