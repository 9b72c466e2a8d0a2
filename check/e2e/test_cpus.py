"""Four processors testing at once, in QEMU with -smp 4: the start-up screen
counts them, a pass on healthy memory finds nothing, a stuck bit in every
processor's slice (and one under the low copy of the tester) is reported at
its exact address with the processor whose slice holds it, the same for the
random number sequence test on the AVX2 and on the SSE2 loops, where every
processor steps its own generator through windows computed ahead, and the
menu's round-robin
and single modes put the work on the processor they say."""
import time
import unittest

from harness import Machine
from image_syms import rows_running
from tester import Tester

RULE = " " + "-" * 77
SMP = ["-smp", "4"]
MOVINV_ONES = rows_running("run_movinv_ones")[0]
SEQUENCE = rows_running("run_random_sequence")[0]

# Window 0 holds 1 MB to the top of the 64 MB guest; four slices of about
# 15.7 MB each.  Each bit sits in the middle of its slice, megabytes from
# either boundary, so the processor is the slice's whatever the firmware
# keeps at the top.
SLICE_BITS = ((0x0880124, 3, 1, 0), (0x1880128, 7, 0, 1), (0x2860130, 20, 1, 2),
              (0x3810134, 30, 0, 3))
# Under the low copy (0x2000 to 308 KB, tested while the image runs from
# 2 MB): that window is the first 640 KB, in slices of about 160 KB; 192 KB
# is in the second.
LOW_BIT = (0x0030124, 9, 1, 1)


def status(m, col, width):
    text = m.screen()[10][col:col + width].strip()
    return int(text) if text.isdigit() else 0


def passes(m):
    return status(m, 56, 5)


def errors(m):
    return status(m, 63, 6)


def error_lines(m):
    """(address, good, bad, pass, processor or None) of the error area's
    settled lines: a row read while a processor writes it may hold half of
    two lines, so only a row that reads the same twice counts."""
    first = m.screen()[14:24]
    time.sleep(0.02)
    out = []
    for row, again in zip(first, m.screen()[14:24]):
        if row != again:
            continue
        try:
            addr = int(row[11:19], 16) * 4096 + int(row[19:22], 16)
            # The megabytes agree with the page, or the row is torn.
            if int(row[25:30]) != addr >> 20:
                continue
            cpu = row[77:80].strip()
            out.append((addr, int(row[36:44], 16), int(row[46:54], 16), int(row[4:9]),
                        int(cpu) if cpu else None))
        except ValueError:
            continue
    return out


def boot(**kw):
    m = Machine(memory=64, ram_file=True, timeout=900, extra_args=SMP, **kw)
    m.start()
    m.wait_for("Sievetron", timeout=120, row=0)
    m.wait_for(RULE, timeout=120, row=11)
    return m


def collect(m, want, timeout):
    """Polls the error area until every (address, processor) of `want` has
    been seen; returns all seen."""
    seen = set()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not want <= {(a, c) for a, _, _, _, c in seen}:
        seen.update(error_lines(m))
        time.sleep(0.05)
    return seen


def menu(m, *steps):
    """Opens the menu, then for each (keys, text) types keys and waits for
    text; leaves it with 0."""
    m.type_keys("c")
    m.wait_for("Configuration:", timeout=30, row=9)
    m.wait_for("(P) Processors", timeout=10, row=21)
    for keys, text, row in steps:
        m.type_keys(keys)
        if text:
            m.wait_for(text, timeout=30, row=row)
    m.type_keys("0")
    m.wait_gone("Configuration:", timeout=30)


class Parallel(unittest.TestCase):
    def test_clean_pass_then_every_slice_fault_with_its_processor(self):
        m = boot()
        self.addCleanup(m.close)
        self.assertIn("CPUs:  4", m.screen()[6])
        m.wait_until(lambda: passes(m) >= 1, 600, "a whole pass on four processors")
        self.assertEqual(errors(m), 0, m.report())

        self.assert_stuck_bits_found(m, SLICE_BITS + (LOW_BIT,), MOVINV_ONES, 600)

    def test_random_sequence_on_avx2_clean_then_every_slice_fault(self):
        self.random_sequence_clean_then_every_slice_fault("max", "AVX2")

    def test_random_sequence_on_sse2_clean_then_every_slice_fault(self):
        # The SSE2 set's windows, one at a time and in a scratch of each
        # processor's own, as the AVX2 set's pairs.
        self.random_sequence_clean_then_every_slice_fault("core2duo", "SSE2")

    def random_sequence_clean_then_every_slice_fault(self, cpu, tag):
        m = boot(cpu=cpu)
        self.addCleanup(m.close)
        self.assertEqual(m.screen()[4][76:80], tag, m.report())
        Tester(m).select_test(SEQUENCE)
        # Three rounds of the test: every processor has filled and checked
        # its slice, window after window, with three seeds.  A window of
        # values computed ahead that two processors shared would show here
        # as false errors.
        m.wait_until(lambda: passes(m) >= 3, 300, "three rounds of the random number sequence test")
        self.assertEqual(errors(m), 0, m.report())
        self.assertEqual(error_lines(m), [], m.report())
        self.assert_stuck_bits_found(m, SLICE_BITS, SEQUENCE, 300)

    def assert_stuck_bits_found(self, m, bits, row, timeout):
        for addr, bit, value, _ in bits:
            m.stick_bit(addr, bit, value)
        Tester(m).select_test(row)
        want = {(addr & ~3, cpu) for addr, _, _, cpu in bits}
        seen = collect(m, want, timeout)
        got = {(a, c) for a, _, _, _, c in seen}
        self.assertLessEqual(want, got, m.report())
        # Nothing else: every line names a stuck word and its processor,
        # with the stuck bit as the whole difference.
        masks = {addr & ~3: 1 << bit for addr, bit, _, _ in bits}
        for addr, good, bad, _, cpu in seen:
            self.assertIn((addr, cpu), want, hex(addr))
            self.assertEqual(good ^ bad, masks[addr], hex(addr))
        self.assertEqual(m.screen()[12][76:80], " Cpu")


class Modes(unittest.TestCase):
    def test_round_robin_then_single(self):
        m = boot()
        self.addCleanup(m.close)
        # A test chosen in the menu runs, one processor a pass in turn.
        menu(m, ("p", "Processors:", 9), ("2", "Configuration:", 9),
             ("1", "Test Selection:", 9), ("3", "Test Number", 12),
             ("%d\n" % MOVINV_ONES, "Configuration:", 9))
        m.wait_until(lambda: m.screen()[2][36:38].strip() == str(MOVINV_ONES), 60,
                     "the selected test running")
        # Two stuck words, reported by turns: a repeat of the same word would
        # fold into its line and keep that line's pass and processor.
        pair = SLICE_BITS[1:3]
        words = {addr & ~3 for addr, _, _, _ in pair}
        for addr, bit, value, _ in pair:
            m.stick_bit(addr, bit, value)
        seen = set()
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline and not {0, 1, 2} <= {p for _, _, _, p, _ in seen}:
            seen.update(error_lines(m))
            time.sleep(0.05)
        self.assertLessEqual({0, 1, 2}, {p for _, _, _, p, _ in seen}, m.report())
        for a, _, _, p, cpu in seen:
            self.assertIn(a, words, hex(a))
            self.assertEqual(cpu, p % 4, "pass %d" % p)

        # Single: the first processor alone, as on a machine of one, and
        # every error line names it.
        menu(m, ("p", "Processors:", 9), ("3", "Configuration:", 9))
        now = passes(m)
        m.wait_until(lambda: any(p > now for _, _, _, p, _ in error_lines(m)), 600,
                     "an error of a single-processor pass")
        for a, _, _, p, cpu in error_lines(m):
            if p > now:
                self.assertIn(a, words, hex(a))
                self.assertEqual(cpu, 0, "pass %d" % p)


if __name__ == "__main__":
    unittest.main()
