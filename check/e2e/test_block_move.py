"""The block move test on the real image: a stuck bit is reported at its own
word and nowhere else, although the moves carry every value it spoils about
the chunk; a single flip, which no later check finds again, is reported where
the moved data was found wrong, with a mark saying so."""
import unittest

from harness import Machine
from image_syms import rows_running
from tester import Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
BLOCK_MOVE = rows_running("run_block_move")[0]
MARK = "Move"

# Stuck cells in the 1 to 32 MB segment, one chunk: in the lower half, in
# the upper half and near the end, at 1 and at 0.
STUCK = ((0x0812340, 4, 1), (0x1123458, 13, 0), (0x1E0ABCC, 22, 1))
FLIP = (0x0A4C010, 9)


def lines(m):
    """The error area's lines as (address, good, bad, bits, count, mark)."""
    out = []
    for row in m.screen()[14:24]:
        try:
            out.append((int(row[11:22], 16), int(row[36:44], 16), int(row[46:54], 16),
                        int(row[56:64], 16), int(row[66:71]), row[72:76]))
        except ValueError:
            continue
    return out


def status(m, col, width):
    text = m.screen()[10][col:col + width].strip()
    return int(text) if text else 0


def passes(m):
    return status(m, 56, 5)


def errors(m):
    return status(m, 63, 6)


class BlockMove(unittest.TestCase):
    def test_faults_are_reported_where_they_are(self):
        with Machine(memory=32, ram_file=True, timeout=600) as m:
            m.wait_for(BANNER, timeout=120, row=0)
            m.wait_for(RULE, timeout=120, row=11)
            t = Tester(m)
            t.select_test(BLOCK_MOVE)
            m.wait_until(lambda: m.screen()[2][36:38].strip() == str(BLOCK_MOVE), 120,
                         "the block move test selected")

            # A flip after a store lands on moved data, which the moves then
            # carry on; the recheck of the chunk finds every word good.
            addr, bit = FLIP
            moved = []
            for _ in range(3):
                start = passes(m)
                m.flip_after_store(addr, bit)
                try:
                    moved = m.wait_until(
                        lambda: [l for l in lines(m) if l[3] == 1 << bit],
                        60, "a line for the flipped bit", poll=0.5)
                    break
                except AssertionError:
                    # Flipped behind the pair check: try again.
                    if passes(m) < start + 2:
                        raise
            self.assertTrue(moved, m.report())
            for a, good, bad, bits, count, mark in moved:
                self.assertEqual(mark, MARK, "moved data is marked\n" + m.report())
                self.assertEqual(bad, good ^ bits)

            # Stuck cells: every line names one of them, with its own bit.
            first_pass, first_errors = passes(m), errors(m)
            for a, b, value in STUCK:
                m.stick_bit(a, b, value)
            stuck_bits = {a: 1 << b for a, b, _ in STUCK}
            seen = set()

            def three_passes():
                seen.update(l[0] for l in lines(m))
                return passes(m) >= first_pass + 3
            m.wait_until(three_passes, 120, "three more passes", poll=0.2)
            shown = [l for l in lines(m) if l[3] != 1 << bit]
            self.assertTrue(shown, m.report())
            for a, good, bad, bits, count, mark in shown:
                self.assertIn(a, stuck_bits, "a line at a good word\n" + m.report())
                self.assertEqual(bits, stuck_bits[a], m.report())
                self.assertEqual(bad, good ^ bits)
                self.assertEqual(mark, "    ", m.report())
            self.assertEqual(seen & set(stuck_bits), set(stuck_bits), m.report())
            # A stuck bit fails two of the four recheck patterns once a pass
            # (the pass that was running when they stuck counts too).
            counted = errors(m) - first_errors
            done = passes(m) - first_pass + 1
            self.assertLessEqual(counted, 2 * len(STUCK) * done, m.report())


if __name__ == "__main__":
    unittest.main()
