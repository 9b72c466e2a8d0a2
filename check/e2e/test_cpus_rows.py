"""The walking ones address test, the block move and the bit fade on four
processors at once, in QEMU with -smp 4 (multi-threaded TCG): a pass of the
three on healthy memory finds nothing; then a stuck bit in every
processor's slice, each on a base of the walking ones, is found by all
three at its exact word, by the block move and the bit fade on the
processor whose slice holds it, and by the walking ones, whose bases are
shared out by kind and not by slice, on more than one processor.  The log
on the serial port names every report's test and processor; the image
waits seconds, not 90 minutes, in the bit fade."""
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from harness import Machine, build_dir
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
    return [e for e in events if e["ev"] == "error" and e["test"] == test
            and e["pass"] >= since_pass]


def flipped(e):
    return int(e["expected"], 16) ^ int(e["actual"], 16)


class SharedRows(unittest.TestCase):
    def test_walking_ones_block_move_and_bit_fade_on_four(self):
        tmp = Path(tempfile.mkdtemp(prefix="sievetron-rows-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        image = tmp / "fade.img"
        shutil.copyfile(FADE_IMAGE, image)
        write_options(image, "console=ttyS0,115200 log tests=%d,%d,%d"
                      % (WALK, BLOCK_MOVE, BIT_FADE))
        m = Machine(image=image, memory=32, ram_file=True, timeout=900,
                    extra_args=["-smp", "4"])
        m.start()
        self.addCleanup(m.close)

        def passes():
            return [e for e in log_events(m.serial_text()) if e["ev"] == "pass"]
        m.wait_until(lambda: passes(), 400, "a healthy pass of the three tests on four processors")
        self.assertIn("CPUs:  4", m.screen()[6], m.report())
        self.assertEqual(passes()[0]["errors"], 0, m.report())
        for addr, bit, value, _ in STUCK:
            m.stick_bit(addr, bit, value)
        # A pass that began with the bits stuck: the second after this one.
        # The walking ones read a base only for the moment of its walk, and
        # the stuck cell is forced again only every few tens of
        # microseconds: each base may take a few passes to be caught.
        done = len(passes())
        since = done + 1
        masks = {addr: 1 << bit for addr, bit, _, _ in STUCK}

        def all_seen():
            events = log_events(m.serial_text())
            walked = {int(e["addr"], 16) for e in errors_of(events, WALK, since)}
            return len(passes()) >= done + 2 and walked >= set(masks)
        m.wait_until(all_seen, 600, "two passes with the stuck bits, every base walked onto")
        events = log_events(m.serial_text())
        for test in (BLOCK_MOVE, BIT_FADE):
            got = errors_of(events, test, since)
            want = {(addr, cpu) for addr, _, _, cpu in STUCK}
            seen = {(int(e["addr"], 16), e["cpu"]) for e in got}
            self.assertEqual(seen, want, "test %d\n%s" % (test, m.report()))
            for e in got:
                self.assertEqual(flipped(e), masks[int(e["addr"], 16)], e)
        walked = errors_of(events, WALK, since)
        self.assertEqual({int(e["addr"], 16) for e in walked}, set(masks), m.report())
        # The walking ones' bits name the neighbour whose store preceded
        # the read; the data differ in the stuck bit.
        for e in walked:
            self.assertEqual(flipped(e), masks[int(e["addr"], 16)], e)
        self.assertGreater(len({e["cpu"] for e in walked}), 1, m.report())


if __name__ == "__main__":
    unittest.main()
