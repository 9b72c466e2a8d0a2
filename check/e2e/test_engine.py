"""The test engine on the real image: faults injected into guest RAM from
outside are reported at their true physical address, in low memory under the
image's own low copy and above 4 GB, and healthy memory gives no error."""
import re
import struct
import unittest

from harness import Machine
from image_syms import image_syms, layout, pass_rows, rows_running
from test_parity import MOVING_INVERSIONS, segments
from tester import HIGH, LOW, Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
OWN_ADDRESS = rows_running("run_addr_own")[0]


def booted(m):
    m.wait_for(BANNER, timeout=120, row=0)
    m.wait_for(RULE, timeout=120, row=11)


# The loops that read memory, and the way each walks: the word loops and
# their wide versions, which run where the processor has SSE2.
READ_LOOPS = {"invert_up": 4, "rotate_up": 4, "invert_down": -4, "rotate_down": -4}
READ_LOOPS.update({name + "_sse2": step for name, step in list(READ_LOOPS.items())})


def flip_ahead(m, bit, distance=0x10000, tries=400):
    """Stops the machine inside a reading word loop and flips a bit in a word
    the loop has still to read in this sweep (`distance` bytes ahead of the
    word in EDI), inside a segment being tested.  A flip anywhere else may
    land between a word's last read and a store that reads nothing, which no
    test can see.  Returns the flipped word's address."""
    syms = image_syms()
    bounds = sorted(set(syms.values()))
    loops = []
    for name, step in READ_LOOPS.items():
        start = syms[name]
        end = min(a for a in bounds if a > start)
        loops += [(base + start, base + end, step) for base in (LOW, HIGH)]
    for _ in range(tries):
        m.command("stop")
        try:
            regs = m.hmp("info registers")
            eip = int(re.search(r"EIP=([0-9a-f]{8})", regs).group(1), 16)
            edi = int(re.search(r"EDI=([0-9a-f]{8})", regs).group(1), 16)
            step = next((st for s, e, st in loops if s <= eip < e), 0)
            target = (edi + (distance if step > 0 else -distance)) & ~3
            if step and any(a + 0x1000 <= target < b - 0x1000 for a, b in segments(m)):
                m.flip_bit(target, bit)
                return target
        finally:
            m.command("cont")
    raise AssertionError("never stopped inside a read sweep\n" + m.report())


def lines_at(t, addr):
    return [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)]


class Engine(unittest.TestCase):
    def test_stuck_bit_under_the_low_image_is_found_from_the_high_copy(self):
        # The word lies in the low copy's page tables, which nothing reads
        # while paging is off, so the running image does not trip over it;
        # only window 1, tested from 2 MB, can find it.
        addr = LOW + image_syms()["pd3"] + 0x800
        with Machine(memory=512, ram_file=True) as m:
            booted(m)
            t = Tester(m)
            m.stick_bit(addr, 4, 1)
            found = m.wait_until(lambda: lines_at(t, addr), 300, "the stuck bit at %#x" % addr)
            page, offset, good, bad, bits, count = found[0]
            self.assertEqual(bits, 0x10, m.report())
            self.assertEqual(bad, good | 0x10)

    def test_moving_inversions_find_stuck_and_transient_bits(self):
        with Machine(memory=32, ram_file=True) as m:
            booted(m)
            t = Tester(m)
            for n, row in enumerate(MOVING_INVERSIONS):
                t.select_test(row)
                m.wait_until(lambda: m.screen()[2][36:38].strip() == str(row), 120,
                             "test %d selected" % row)
                stuck = 0x1234560 + 0x10000 * n
                inj = m.stick_bit(stuck, 5, 1)
                # A stuck cell fails on every pass: one line whose Count grows.
                m.wait_until(lambda: any(l[5] >= 2 for l in lines_at(t, stuck)), 240,
                             "test %d: repeated report of the stuck bit" % row)
                inj.stop()
                got = lines_at(t, stuck)
                self.assertEqual(len(got), 1, "test %d folds repeats\n%s" % (row, m.report()))
                _, _, good, bad, bits, _ = got[0]
                self.assertEqual((bits, bad), (0x20, good | 0x20), "test %d" % row)

                # A single flip, made ahead of a read sweep, is reported
                # once, with its bit.
                flip = flip_ahead(m, 9)
                got = m.wait_until(lambda: lines_at(t, flip), 120,
                                   "test %d: the flipped bit at %#x" % (row, flip))
                self.assertEqual(got[0][4], 0x200, "test %d" % row)
                self.assertEqual(got[0][5], 1, "test %d" % row)

    def test_fault_above_4gb_is_reported_at_its_physical_page(self):
        addr = (5 << 30) + 0x3450
        with Machine(memory="6G", cpu="qemu32,+pae,+pse36", ram_file=True, timeout=900) as m:
            booted(m)
            t = Tester(m)
            # Only the windows above 4 GB, with the own-address test.
            t.write("lower_limit", 0x100000)
            t.select_test(OWN_ADDRESS)
            # Bit 2 is 0 in the word's own (mapped) address, so the stuck 1
            # differs from what the test writes there.
            m.stick_bit(addr, 2, 1)
            found = m.wait_until(lambda: lines_at(t, addr), 600, "the stuck bit at 5 GB")
            self.assertEqual(found[0][0], 0x140003)
            self.assertEqual(found[0][4], 0x4)

    def test_healthy_memory_passes_without_error(self):
        # A default pass over 16 MB, followed unit by unit from the debug
        # stub: tests 0 to 8 in order with their titles, the pass's ticks
        # adding up to the estimate, no error, and the elapsed time running.
        titles = [l.split('"')[1] for l in TITLES.strip().splitlines()]
        syms, lay, in_pass = image_syms(), layout(), pass_rows()
        # Each field by its record: the counts are the errors' own.
        records = {"variables": ("cur_test", "pass_count", "pass_tick_total", "pass_tick_count"),
                   "error_state": ("err_count",)}
        units = []
        with Machine(memory=16, timeout=600, gdb=True, paused=True) as m:

            def at_hit(addr, packet):
                unit = {}
                for record, fields in records.items():
                    base = addr - syms["do_test"] + syms[record]
                    off = lay[record]
                    raw = bytes.fromhex(packet("m%x,%x" % (base, max(off[f] for f in fields) + 4)))
                    unit.update({f: struct.unpack_from("<i", raw, off[f])[0] for f in fields})
                units.append(unit)

            m.breakpoint_hits([LOW + syms["do_test"], HIGH + syms["do_test"]], 60, at_hit)
            booted(m)
            m.wait_until(lambda: m.screen()[10][56:61].strip() not in ("", "0"), 300, "one whole pass")
            s = m.screen()
            self.assertEqual(s[10][63:69], "     0", m.report())
            self.assertEqual(s[14].strip(), "", m.report())
            # Titles as shown for the test running now.
            now = int(s[2][36:38])
            self.assertEqual(s[2][39:77], titles[now] if now in in_pass else s[2][39:77])
            first = s[10][:10]
            m.wait_until(lambda: m.screen()[10][:10] != first, 30, "the elapsed time to advance")

        tests = [u["cur_test"] for u in units if u["pass_count"] == 0]
        order = [t for i, t in enumerate(tests) if i == 0 or tests[i - 1] != t]
        self.assertEqual(order, in_pass, "tests of the first pass")
        end = max(u["pass_tick_count"] for u in units if u["pass_count"] == 0)
        total = units[-1]["pass_tick_total"]
        # The bar is full at the end.  The walking-ones test is estimated at
        # 4 ticks for the whole pass but makes 4 in each window it tests
        # (here two), so the count may pass the estimate by 4.
        self.assertTrue(total <= end <= total + 4, "ticks %d, estimate %d" % (end, total))
        self.assertTrue(all(u["err_count"] == 0 for u in units), "no error")


TITLES = """
"[Address test, walking ones]          "
"[Address test, own address]           "
"[Moving inversions, ones & zeros]     "
"[Moving inversions, 8 bit pattern]    "
"[Moving inversions, random pattern]   "
"[Block move, 64 moves]                "
"[Moving inversions, 32 bit pattern]   "
"[Random number sequence]              "
"[Modulo 20, ones & zeros]             "
"""


if __name__ == "__main__":
    unittest.main()
