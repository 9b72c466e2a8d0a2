"""The walking ones address test, the block move and the bit fade on four
processors at once, in QEMU with -smp 4 (multi-threaded TCG): a pass on
healthy memory finds nothing; then a stuck bit in every processor's slice,
each on a base of the walking ones, is found at its exact word, by the
block move and the bit fade on the processor whose slice holds it, and by
the walking ones, whose bases are shared out by kind and not by slice, on
more than one processor.  The log on the serial port names every report's
test and processor; the bit fade's image waits seconds, not 90 minutes."""
import shutil
import tempfile
import unittest
from pathlib import Path

from harness import Machine, build_dir, image_path
from headless import write_options
from image_syms import rows_running
from test_menu_changes import log_events

WALK = rows_running("run_addr_walk")[0]
BLOCK_MOVE = rows_running("run_block_move")[0]
BIT_FADE = rows_running("run_bit_fade")[0]
FADE_IMAGE = build_dir() / "fade" / "sievetron.img"

# Window 0 holds 1 MB to the top of the 32 MB guest: four slices of about
# 7.7 MB, from 1, 8.7, 16.4 and 24.1 MB.  Each bit sits on a base of the
# walking ones' per-segment stage (a whole megabyte, not the whole-range
# base at 1 MB), megabytes from either slice boundary.  (address, bit,
# stuck value, the slice's processor)
STUCK = ((0x0500000, 3, 1, 0), (0x0C00000, 7, 0, 1), (0x1400000, 20, 1, 2),
         (0x1C00000, 30, 0, 3))


def errors_of(events, test, since_pass):
    """The error lines of `test` in the passes from `since_pass` on."""
    return [e for e in events if e["ev"] == "error" and e["test"] == test
            and e["pass"] >= since_pass]


def flipped(e):
    return int(e["expected"], 16) ^ int(e["actual"], 16)


def boot(case, image, tests):
    """A four-processor guest running `tests` with the log on the serial
    port, after its first pass, which must be clean; the guest and the
    number of passes done so far."""
    tmp = Path(tempfile.mkdtemp(prefix="sievetron-rows-"))
    case.addCleanup(shutil.rmtree, tmp, True)
    copy = tmp / "floppy.img"
    shutil.copyfile(image, copy)
    write_options(copy, "console=ttyS0,115200 log tests=" + ",".join(map(str, tests)))
    m = Machine(image=copy, memory=32, ram_file=True, timeout=900, extra_args=["-smp", "4"])
    m.start()
    case.addCleanup(m.close)
    m.wait_until(lambda: passes(m), 400, "a healthy pass on four processors")
    case.assertIn("CPUs:  4", m.screen()[6], m.report())
    case.assertEqual(passes(m)[0]["errors"], 0, m.report())
    return m, len(passes(m))


def passes(m):
    return [e for e in log_events(m.serial_text()) if e["ev"] == "pass"]


def stick(m):
    for addr, bit, value, _ in STUCK:
        m.stick_bit(addr, bit, value)


MASKS = {addr: 1 << bit for addr, bit, _, _ in STUCK}


class SharedRows(unittest.TestCase):
    def test_block_move_and_bit_fade_find_each_slice_on_its_processor(self):
        m, done = boot(self, FADE_IMAGE, (BLOCK_MOVE, BIT_FADE))
        # The pass that has just begun: its bit fade checks long after the
        # bits stick.  The block move sees a stuck bit where the value last
        # moved into its word differs there, and the stuck cell is forced
        # again only every few tens of microseconds after each store: a bit
        # may take a few passes to be caught.
        stick(m)
        want = {(addr, cpu) for addr, _, _, cpu in STUCK}

        def found():
            got = errors_of(log_events(m.serial_text()), BLOCK_MOVE, done)
            return len(passes(m)) > done and {(int(e["addr"], 16), e["cpu"]) for e in got} >= want
        m.wait_until(found, 600, "a pass with the stuck bits, each found by the block move")
        events = log_events(m.serial_text())
        for test in (BLOCK_MOVE, BIT_FADE):
            got = errors_of(events, test, done)
            seen = {(int(e["addr"], 16), e["cpu"]) for e in got}
            self.assertEqual(seen, want, "test %d\n%s" % (test, m.report()))
            for e in got:
                self.assertEqual(flipped(e), MASKS[int(e["addr"], 16)], e)

    def test_walking_ones_find_every_base_on_more_than_one_processor(self):
        m, done = boot(self, image_path(), (WALK,))
        stick(m)
        # The walking ones read a base only for the moment of its walk, and
        # the stuck cell is forced again only every few tens of
        # microseconds: each base may take a few passes to be caught.

        def walked():
            return errors_of(log_events(m.serial_text()), WALK, done)
        m.wait_until(lambda: {int(e["addr"], 16) for e in walked()} >= set(MASKS), 300,
                     "every stuck base reported")
        # The walking ones' bits name the neighbour whose store preceded
        # the read; the data differ in the stuck bit, and nothing else is
        # reported.
        for e in walked():
            self.assertIn(int(e["addr"], 16), MASKS, e)
            self.assertEqual(flipped(e), MASKS[int(e["addr"], 16)], e)
        self.assertGreater(len({e["cpu"] for e in walked()}), 1, m.report())


if __name__ == "__main__":
    unittest.main()
