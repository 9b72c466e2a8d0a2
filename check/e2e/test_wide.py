"""The inner loops the processor allows: the wide (SSE2) ones on models with
SSE2, with the random passes on AVX2 where the model has it, named on the
start-up screen, the word loops on a Pentium III (SSE only), on a 486 and
when the command line says wide=off.  Either finds a
stuck bit and a single flip at their exact addresses, and a pass over healthy
memory on the wide loops finds nothing.  The menu turns the wide loops off
and on while the tests run."""
import time
import unittest

import boot_media
from harness import Machine
from image_syms import image_syms, rows_running
from test_engine import flip_ahead
from tester import Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
ONES_AND_ZEROS = rows_running("run_movinv_ones")[0]
SEQUENCE = rows_running("run_random_sequence")[0]
TAGS = {0: "    ", 1: "SSE2", 2: "AVX2"}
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


def loops_seen(t, samples=60):
    """The names of the inner loops the machine was found in, stopped now
    and then: which set runs."""
    syms = image_syms()
    seen = set()
    for _ in range(samples):
        def where(base):
            off = t._eip() - base
            below = [(a, n) for n, a in syms.items() if a <= off]
            return max(below)[1] if below else ""
        name = t._stopped(where)
        if name.endswith("_sse2") or name in WORD_LOOPS:
            seen.add(name)
        time.sleep(0.02)
    return seen


WORD_LOOPS = ("fill_words", "invert_up", "invert_down")


class WideLoops(unittest.TestCase):
    def test_path_chosen_shown_and_a_stuck_bit_found(self):
        # The set, and the test that runs its own passes: the random number
        # sequence test on the AVX2 set (QEMU's "max" model has AVX2).
        cases = [
            ("core2duo", {}, 1, ONES_AND_ZEROS),
            ("max", {}, 2, SEQUENCE),
            ("pentium3", {}, 0, ONES_AND_ZEROS),
            ("486", {}, 0, ONES_AND_ZEROS),
            ("core2duo", {"boot": boot_media.kernel("wide=off")}, 0, ONES_AND_ZEROS),
        ]
        for cpu, args, wide, row in cases:
            with self.subTest(cpu=cpu, **args), \
                    Machine(memory=32, cpu=cpu, ram_file=True, **args) as m:
                s = booted(m)
                t = Tester(m)
                self.assertEqual(s[4][76:80], TAGS[wide], m.report())
                self.assertEqual(wide_chosen(t), wide)
                t.select_test(row)
                inj = m.stick_bit(STUCK, 5, 1)
                got = m.wait_until(lambda: lines_at(t, STUCK), 120, "the stuck bit on " + cpu)
                inj.stop()
                _, _, good, bad, bits, _ = got[0]
                self.assertEqual(bits, 0x20, m.report())
                self.assertEqual(bad, good | 0x20, m.report())
                # The neighbours in its block are not reported.
                self.assertEqual([l for l in t.error_lines() if l[0] == STUCK >> 12
                                  and l[1] != STUCK & 0xFFF], [], m.report())

    def test_a_single_flip_is_found_at_its_address_on_both_sets(self):
        cases = [("core2duo", {}, True), ("core2duo", {"boot": boot_media.kernel("wide=off")},
                                          False), ("pentium3", {}, False)]
        for cpu, args, wide in cases:
            with self.subTest(cpu=cpu, **args), \
                    Machine(memory=32, cpu=cpu, ram_file=True, **args) as m:
                booted(m)
                t = Tester(m)
                self.assertEqual(wide_chosen(t), 1 if wide else 0)
                t.select_test(ONES_AND_ZEROS)
                m.wait_until(lambda: m.screen()[2][36:38].strip() == str(ONES_AND_ZEROS), 120,
                             "the test selected")
                # Flipped once, ahead of a reading sweep, and never again.
                flip = flip_ahead(m, 9)
                got = m.wait_until(lambda: lines_at(t, flip), 120,
                                   "the flipped bit at %#x on %s" % (flip, cpu))
                self.assertEqual((got[0][4], got[0][5]), (0x200, 1), m.report())
                self.assertEqual(got[0][3], got[0][2] ^ 0x200, m.report())
                self.assertEqual(len(t.error_lines()), 1, m.report())

    def test_menu_turns_the_wide_loops_off_and_on(self):
        with Machine(memory=32, cpu="max", ram_file=True) as m:
            s = booted(m)
            t = Tester(m)
            self.assertEqual(s[4][76:80], "AVX2")
            t.select_test(ONES_AND_ZEROS)
            for wide in (0, 2):
                m.type_keys("c")
                m.wait_for("Configuration:", timeout=30)
                m.type_keys("1")
                m.wait_for("(6) Wide Loops", timeout=30)
                m.type_keys("6")
                m.wait_until(lambda: m.screen()[4][76:80] == TAGS[wide], 30,
                             "the marker after the switch")
                # Back in the main menu, whose 0 leaves.
                m.wait_for("Configuration:", timeout=30)
                m.type_keys("0")
                m.wait_until(lambda: "Configuration:" not in "".join(m.screen()), 30,
                             "the menu closed")
                self.assertEqual(wide_chosen(t), wide)
                # The chunk that ran on is done within a second; from then
                # on the word loops alone, or the wide ones (which leave a
                # block's worth of words at a chunk's ends to the word loops).
                time.sleep(1)
                seen = loops_seen(t)
                wide_seen = {n for n in seen if n.endswith("_sse2")}
                self.assertTrue(wide_seen if wide else seen and not wide_seen,
                                "%s\n%s" % (seen, m.report()))
            self.assertEqual(t.read("err_count"), 0)

    def test_healthy_pass_on_the_wide_loops(self):
        for cpu, wide in (("core2duo", 1), ("max", 2)):
            with self.subTest(cpu=cpu):
                self.healthy_pass(cpu, wide)

    def healthy_pass(self, cpu, wide):
        with Machine(memory=32, cpu=cpu, timeout=400) as m:
            booted(m)
            t = Tester(m)
            self.assertEqual(wide_chosen(t), wide)
            m.wait_until(lambda: m.screen()[10][56:61].strip() not in ("", "0"), 300,
                         "one whole pass")
            s = m.screen()
            self.assertEqual(s[10][63:69], "     0", m.report())
            self.assertEqual(s[14].strip(), "", m.report())
            self.assertEqual(t.read("err_count"), 0)


if __name__ == "__main__":
    unittest.main()
