"""Every usable word is tested: the last words of each segment (the top of
memory, the end of a firmware range inside a page, the top of a 2 GB window
above 4 GB), by every test; the bit fade test in every window, under both
image copies and above 4 GB; and memory above 4 GB that a processor without
PAE cannot reach is named on the screen and left out of the counts.

All boots use the image with the short bit fade wait, so that the bit fade
test can run in the same boot as the others."""
import time
import unittest

from harness import Machine, build_dir
from image_syms import image_syms, rows_running
from tester import HIGH, LOW, Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
FADE_IMAGE = build_dir() / "fade" / "sievetron.img"
# Every test but the walking ones, which writes only chosen bases and their
# one-bit neighbours, not every word.
WORD_TESTS = range(1, 9)
BIT_FADE = rows_running("run_bit_fade")[0]


def booted(m):
    m.wait_for(BANNER, timeout=120, row=0)
    m.wait_for(RULE, timeout=120, row=11)


def lines_at(t, addr):
    return [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)]


def run_test(m, t, row):
    """Selects a test and waits until it runs.  A selection written while
    the image copies itself can land in the copy being left, and be lost:
    it is made again then (the menu, inside the running copy, has no such
    race)."""
    for _ in range(4):
        t.select_test(row)
        try:
            m.wait_until(lambda: m.screen()[2][36:38].strip() == str(row), 15,
                         "test %d selected" % row)
            return
        except AssertionError:
            pass
    raise AssertionError("test %d never selected\n%s" % (row, m.report()))


def each_test_finds(case, m, t, ends, timeout=120):
    """For every test of WORD_TESTS: a word 16 * row bytes below each end is
    reported at its address.  The word has a bit stuck at 0 (one of its own
    tested address, so that the own address test sees it) and bit 2 stuck
    at 1: whatever value a test leaves there, one of them differs, and so
    the block move test sees it whichever of its values lands there."""
    for row in WORD_TESTS:
        run_test(m, t, row)
        faults = [(end - 16 * row, bit) for end, bit in ends]
        injectors = []
        for a, bit in faults:
            injectors += [m.stick_bit(a, bit, 0), m.stick_bit(a, 2, 1)]
        for a, bit in faults:
            got = m.wait_until(lambda: lines_at(t, a), timeout,
                               "test %d: the stuck bits at %#x" % (row, a))
            bits = got[0][4]
            case.assertTrue(bits and not bits & ~(1 << bit | 4),
                            "test %d at %#x\n%s" % (row, a, m.report()))
        for inj in injectors:
            inj.stop()


def fade_run(case, m, t, cells, timeout):
    """Selects the bit fade test with leaky cells (addr, bit, charged, n):
    each must be reported in the round of its pattern, once for each of the
    n windows that hold it, and nothing else during one whole run."""
    run_test(m, t, BIT_FADE)
    # The cells leak within the first wait even if the first fills are done.
    errors_before, passes = t.read("err_count"), t.read("pass_count")
    for addr, bit, charged, _ in cells:
        m.decay_bit(addr, bit, charged, hold=3)
    m.wait_until(lambda: t.read("pass_count") > passes, timeout, "one run of the bit fade test")
    for addr, bit, charged, _ in cells:
        got = lines_at(t, addr)
        case.assertTrue(got, "the fading bit at %#x\n%s" % (addr, m.report()))
        page, offset, good, bad, bits, count = got[0]
        case.assertEqual((bits, good), (1 << bit, 0xFFFFFFFF if charged else 0), m.report())
    case.assertEqual(t.read("err_count") - errors_before, sum(c[3] for c in cells), m.report())


class SegmentEnds(unittest.TestCase):
    def test_last_words_of_low_memory_and_of_the_top_and_the_bit_fade_everywhere(self):
        # QEMU's 32 MB pc: RAM to 0x9FC00 (the extended BIOS data area from
        # there), and from 1 MB to 0x1FE0000.
        top = 0x1FE0000
        with Machine(image=FADE_IMAGE, memory=32, ram_file=True, timeout=600) as m:
            booted(m)
            t = Tester(m)
            ebda = m.read_phys(0x9FC00, 0x400)
            # The last word below the top of memory and below 0x9FC00, and
            # words that the old ends left out: the last 256 bytes of page
            # 0x9E and of the top, and the partial page 0x9F000-0x9FBFF.
            for addr, bit in ((top - 0x80, 24), (0x9EF80, 19), (0x9F328, 19)):
                with m.stick_bit(addr, bit, 0):
                    m.wait_until(lambda: lines_at(t, addr), 120, "the stuck bit at %#x" % addr)
            each_test_finds(self, m, t, [(top, 24), (0x9FC00, 19)])
            self.assertEqual(m.read_phys(0x9FC00, 0x400), ebda,
                             "the extended BIOS data area was written")

            # The bit fade test in both windows below 4 GB: under the low
            # image's copy (its page tables, which nothing reads while paging
            # is off, tested only from the high copy), at the end of low
            # memory (in both windows: the first one runs from the end of
            # the low copy up), under the high copy and at the top.  Any
            # move of the image between a fill and its check would show as
            # more errors.
            pd3 = image_syms()["pd3"] + 0x800
            fade_run(self, m, t, [(LOW + pd3, 4, 0, 1), (0x9FBF8, 9, 1, 2), (HIGH + pd3, 4, 0, 1),
                                  (top - 8, 9, 1, 1)], 240)
            self.assertEqual(m.read_phys(0x9FC00, 0x400), ebda)


class WindowBoundaryAbove4Gb(unittest.TestCase):
    def test_top_of_a_2gb_window_by_every_test_and_the_bit_fade(self):
        # 3 GB below 4 GB and 2.25 GB above: the window of 4 to 6 GB is full,
        # so its segment ends at the top of the 32-bit view (an end of 0).
        # Only the 1 MB on either side of 6 GB is tested.
        with Machine(image=FADE_IMAGE, memory=5376, cpu="qemu32,+pae,+pse36", ram_file=True,
                     timeout=900) as m:
            booted(m)
            t = Tester(m)
            six = 6 << 30
            t.steer({"lower_limit": (six >> 12) - 0x100, "upper_limit": (six >> 12) + 0x100},
                    ["lower_limit", "upper_limit"])
            each_test_finds(self, m, t, [(six, 31)])
            # Found on either side of the boundary.
            with m.stick_bit(six, 2, 1), m.stick_bit(six - 0x100, 31, 0):
                for a in (six, six - 0x100):
                    m.wait_until(lambda: lines_at(t, a), 60, "the stuck bit at %#x" % a)
            fade_run(self, m, t, [(six - 8, 7, 0, 1), (six + 0x40, 3, 1, 1)], 240)


class WithoutPae(unittest.TestCase):
    def test_memory_above_4gb_is_named_and_left_out_of_the_counts(self):
        # 3 GB below 4 GB and 512 MB above, on a processor without PAE.
        with Machine(memory=3584, cpu="pentium", timeout=600) as m:
            booted(m)
            t = Tester(m)
            s = m.screen()
            self.assertIn("memory above 4G cannot be tested", s[6], m.report())
            self.assertEqual(s[4][10:15], "3583M", m.report())  # what the machine has
            # The range shown: what lies below 4 GB.
            m.wait_until(lambda: m.screen()[3][53:58] == "3071M", 30, "the range below 4 GB")
            # From 32 MB below the top of low RAM up: 32 MB that can be
            # tested and 512 MB that cannot.
            m.type_keys("c")
            m.wait_for("Configuration:", timeout=20, row=9)
            m.type_keys("21")
            m.wait_for("Lower Limit:", row=10)
            m.type_keys("3040m\n")
            m.wait_for("Configuration:", row=9, timeout=20)
            m.type_keys("0")
            m.wait_until(lambda: m.screen()[3][53:58] == "  32M", 60, "the range to be 32 MB")
            # A whole pass: the progress reaches its end, as the ticks of the
            # tested windows fill the estimate.
            passes, most, total = t.read("pass_count"), 0, 0
            deadline = time.time() + 240
            while t.read("pass_count") == passes:
                self.assertLess(time.time(), deadline, "one pass\n" + m.report())
                most = max(most, t.read("pass_tick_count"))
                total = t.read("pass_tick_total")
                time.sleep(0.2)
            self.assertGreater(total, 0)
            self.assertGreaterEqual(most, 0.9 * total, "ticks %d of %d" % (most, total))


if __name__ == "__main__":
    unittest.main()
