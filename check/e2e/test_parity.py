"""A parity error in QEMU: an NMI while a moving-inversions test runs is
reported as a parity error at the word the interrupted loop was handling,
which lies in a segment the test is walking."""
import re
import struct
import unittest

from harness import Machine
from image_syms import image_syms, layout, rows_running
from tester import HIGH, LOW, Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
MOVING_INVERSIONS = rows_running("run_movinv_ones", "run_movinv_8bit", "run_movinv_random",
                                 "run_movinv_32bit")
PARITY = "Parity error detected"


def segments(m):
    """The memory under test as (start, end) byte pairs: the map's ranges
    as both image copies hold them.  Not the current window's segments:
    the report may come from a window the run has left by the time it is
    read (a small guest moves from window to window within a second)."""
    syms, lay = image_syms(), layout()
    v, most = lay["variables"], lay["limits"]["max_memmap"]
    out = set()
    for base in (LOW, HIGH):
        raw = m.pmem(base + syms["variables"], v["size"])
        n = struct.unpack_from("<i", raw, v["memmap_count"])[0]
        for i in range(max(0, min(n, most))):
            start, end = struct.unpack_from("<II", raw, v["memmap"] + 8 * i)
            out.add((start << 12, end << 12))
    return out


# The word loops the moving-inversions tests run, and their wide versions,
# which the tests run instead where the processor has SSE2 (QEMU's default
# model has it).
WORD_LOOPS = ("fill_words", "invert_up", "invert_down", "rotate_fill", "rotate_up", "rotate_down",
              "random_fill", "random_check")
LOOPS = WORD_LOOPS + tuple(name + "_sse2" for name in WORD_LOOPS)


def loop_ranges():
    """[start, end) of each loop routine in both copies: up to the next symbol."""
    syms = image_syms()
    addrs = sorted(set(syms.values()))
    out = []
    for name in LOOPS:
        start = syms[name]
        end = min(a for a in addrs if a > start)
        out += [(base + start, base + end) for base in (LOW, HIGH)]
    return out


def nmi_in_a_loop(m, ranges, tries=400):
    """Stops the machine until it is inside a word loop and raises an NMI
    there.  A parity error comes with a read of memory, which the tests do in
    those loops; elsewhere EDI is not a tested word's address."""
    for _ in range(tries):
        m.command("stop")
        try:
            eip = int(re.search(r"EIP=([0-9a-f]{8})", m.hmp("info registers")).group(1), 16)
            if any(s <= eip < e for s, e in ranges):
                m.command("inject-nmi")
                return eip
        finally:
            m.command("cont")
    raise AssertionError("never caught inside a word loop\n" + m.report())


class Parity(unittest.TestCase):
    def test_nmi_during_moving_inversions_names_a_word_under_test(self):
        size = image_syms()["_end"]
        ranges = loop_ranges()
        with Machine(memory=32, ram_file=True) as m:
            m.wait_for(BANNER, timeout=120, row=0)
            m.wait_for(RULE, timeout=120, row=11)
            t = Tester(m)
            for row in MOVING_INVERSIONS:
                t.select_test(row)
                m.wait_until(lambda: m.screen()[2][36:38].strip() == str(row), 120,
                             "test %d selected" % row)
                before, before_line = t.read("err_count"), t.read("err_line")
                eip = nmi_in_a_loop(m, ranges)
                # The count rises before the line is written: wait for both.
                # Each report takes a new line (five fit without scrolling).
                m.wait_until(lambda: t.read("err_count") > before
                             and t.read("err_line") != before_line
                             and PARITY in m.screen()[t.read("err_line")], 60,
                             "test %d: the NMI counted and reported" % row)
                # Read the report and the running copy's state at one moment.
                m.command("stop")
                try:
                    segs = segments(m)
                    screen = m.screen()
                    base = t.running_base()
                    line = screen[t.read("err_line", base)]
                finally:
                    m.command("cont")
                self.assertEqual(line[36:36 + len(PARITY)], PARITY, m.report())
                addr = int(line[11:19], 16) << 12 | int(line[19:22], 16)
                self.assertEqual(addr % 4, 0, "test %d: %#x at eip %#x\n%s"
                                 % (row, addr, eip, m.report()))
                self.assertTrue(any(s <= addr < e for s, e in segs),
                                "test %d: %#x outside %s\n%s"
                                % (row, addr, sorted(segs), m.report()))
                self.assertFalse(base <= addr < base + size,
                                 "test %d: %#x is in the running tester\n%s"
                                 % (row, addr, m.report()))
            self.assertNotIn("Unexpected Interrupt", "".join(m.screen()))


if __name__ == "__main__":
    unittest.main()
