"""Faults above 4 GB on the real image, where a word is seen at 2 to 4 GB in
the tester's 32-bit view: physical 0x108000100 (slice 2) has the same view
address as 0x88000100 (slice 1).  Each is its own error line, and the
"badram=" list names only the word below 4 GB, with a note of the errors it
leaves out."""
import re
import time
import unittest

from harness import Machine
from image_syms import rows_running
from tester import Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
ONES_AND_ZEROS = rows_running("run_movinv_ones")[0]
LOW_WORD = 0x88000100    # 2.1 GB
HIGH_WORD = 0x108000100  # 4.1 GB, the same view address
BIT = 4
RANGE_PAGES = 0x100      # 1 MB from the word's page on
NOTE = re.compile(r"^Errors above 4 GB, left out of badram=: (\d+)")
STEERED = ("sel_test", "lower_limit", "upper_limit", "err_mode")
PAIR = re.compile(r"0x([0-9a-f]{8}),0x([0-9a-f]{8})")


def line_at(t, addr):
    return [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)]


def badram_pairs(screen):
    """The address/mask pairs of the error area's "badram=" lines."""
    pairs, listing = [], False
    for row in screen[14:24]:
        if row.startswith("badram="):
            listing = True
        elif not row.startswith("       0x"):
            listing = False
        if listing:
            pairs += [(int(a, 16), int(mk, 16)) for a, mk in PAIR.findall(row)]
    return pairs


def notes(screen):
    return [int(n.group(1)) for n in map(NOTE.match, screen[14:24]) if n]


class HighErrors(unittest.TestCase):
    def test_words_seen_at_one_view_address_stay_apart(self):
        with Machine(memory=4608, cpu="qemu32,+pae,+pse36", ram_file=True, timeout=600) as m:
            m.wait_for(BANNER, timeout=120, row=0)
            m.wait_for(RULE, timeout=120, row=11)
            t = Tester(m)

            def steer(values):
                t.steer(values, STEERED)

            def test_only(addr, **fields):
                page = addr >> 12
                steer(dict(fields, lower_limit=page, upper_limit=page + RANGE_PAGES))
                m.wait_for("Testing: %4dM" % (addr >> 20), timeout=30, row=3)

            # Only the word at 4.1 GB fails, in the BadRAM mode: no pattern
            # may name the healthy word at 2.1 GB, and the note counts it.
            test_only(HIGH_WORD, err_mode=1, sel_test=ONES_AND_ZEROS, cur_test=-1, pass_count=-1,
                      bail=1)
            m.wait_for("Test #%d " % ONES_AND_ZEROS, timeout=30, row=2)
            high = m.stick_bit(HIGH_WORD, BIT, 1)
            m.wait_until(lambda: notes(m.screen()) or badram_pairs(m.screen()), 120,
                         "the BadRAM mode to show the failure")
            s = m.screen()
            self.assertEqual(badram_pairs(s), [], "a pattern of healthy memory\n" + m.report(s))
            self.assertGreaterEqual(notes(s)[-1], 1, m.report(s))
            high.stop()

            # One line per word: first the one at 2.1 GB, then the one at
            # 4.1 GB, which must not count as a repeat of the first.
            test_only(LOW_WORD, err_mode=0)
            low = m.stick_bit(LOW_WORD, BIT, 1)
            m.wait_until(lambda: line_at(t, LOW_WORD), 120, "the word at 2.1 GB")
            low.stop()
            # Let the test rewrite the word once it is healthy again.
            time.sleep(1)
            count = line_at(t, LOW_WORD)[-1][5]
            test_only(HIGH_WORD)
            high = m.stick_bit(HIGH_WORD, BIT, 1)

            def high_line_or_fold():
                lo = line_at(t, LOW_WORD)
                return line_at(t, HIGH_WORD) or (lo and lo[-1][5] > count + 2)
            m.wait_until(high_line_or_fold, 120, "the word at 4.1 GB")
            got = line_at(t, HIGH_WORD)
            self.assertTrue(got, "folded into the line at 2.1 GB\n" + m.report())
            _, _, good, bad, bits, _ = got[-1]
            self.assertEqual((good, bad, bits), (0, 1 << BIT, 1 << BIT), m.report())
            self.assertEqual(line_at(t, LOW_WORD)[-1][5], count, m.report())

            # The list as the menu shows it: the word at 2.1 GB, and the
            # note for the errors at 4.1 GB.
            m.type_keys("c")
            m.wait_for("Configuration:", timeout=20, row=9)
            m.type_keys("5")
            m.wait_for("Printing Mode:", row=9)
            m.type_keys("2")
            m.wait_for("Configuration:", row=9)
            m.type_keys("0")
            m.wait_gone("Configuration:", timeout=20)
            s = m.wait_until(lambda: (lambda s: notes(s) and s)(m.screen()), 30, "the note")
            self.assertEqual(badram_pairs(s), [(LOW_WORD, 0xFFFFFFFC)], m.report(s))
            self.assertGreaterEqual(notes(s)[-1], 2, m.report(s))


if __name__ == "__main__":
    unittest.main()
