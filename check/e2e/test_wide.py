"""The inner loops the processor allows: the wide (SSE2) ones on models with
SSE2, named on the start-up screen, the word loops on a Pentium III (SSE
only), on a 486 and when the command line says wide=off.  Either finds a
stuck bit at its exact address, and a pass over healthy memory on the wide
loops finds nothing."""
import unittest

import boot_media
from harness import Machine
from image_syms import rows_running
from tester import Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
ONES_AND_ZEROS = rows_running("run_movinv_ones")[0]
# Word 10 of its 64-byte block, the third of its 16-byte step: a wide read
# takes it in with its neighbours, and the report must still name it alone.
STUCK = 0x1234568


def booted(m):
    m.wait_for(BANNER, timeout=120, row=0)
    m.wait_for(RULE, timeout=120, row=11)
    return m.screen()


def wide_chosen(t):
    """The start-up's choice, read from the running copy."""
    return t._stopped(lambda base: t.m.pmem(base + t.syms["wide_loops"], 1)[0])


def lines_at(t, addr):
    return [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)]


class WideLoops(unittest.TestCase):
    def test_path_chosen_shown_and_a_stuck_bit_found(self):
        cases = [
            ("core2duo", {}, True),
            ("pentium3", {}, False),
            ("486", {}, False),
            ("core2duo", {"boot": boot_media.kernel("wide=off")}, False),
        ]
        for cpu, args, wide in cases:
            with self.subTest(cpu=cpu, **args), \
                    Machine(memory=32, cpu=cpu, ram_file=True, **args) as m:
                s = booted(m)
                t = Tester(m)
                self.assertEqual(s[4][76:80], "SSE2" if wide else "    ", m.report())
                self.assertEqual(wide_chosen(t), 1 if wide else 0)
                t.select_test(ONES_AND_ZEROS)
                inj = m.stick_bit(STUCK, 5, 1)
                got = m.wait_until(lambda: lines_at(t, STUCK), 120, "the stuck bit on " + cpu)
                inj.stop()
                _, _, good, bad, bits, _ = got[0]
                self.assertEqual((bits, bad), (0x20, good | 0x20), m.report())
                # The neighbours in its block are not reported.
                self.assertEqual([l for l in t.error_lines() if l[0] == STUCK >> 12
                                  and l[1] != STUCK & 0xFFF], [], m.report())

    def test_healthy_pass_on_the_wide_loops(self):
        with Machine(memory=32, cpu="core2duo", timeout=400) as m:
            booted(m)
            t = Tester(m)
            self.assertEqual(wide_chosen(t), 1)
            m.wait_until(lambda: m.screen()[10][56:61].strip() not in ("", "0"), 300,
                         "one whole pass")
            s = m.screen()
            self.assertEqual(s[10][63:69], "     0", m.report())
            self.assertEqual(s[14].strip(), "", m.report())
            self.assertEqual(t.read("err_count"), 0)


if __name__ == "__main__":
    unittest.main()
