"""Menu changes while four processors test at once (QEMU -smp 4, one host
thread for each): new limits and a refused one, test selections and Test All
Memory, again and again, never make a test write outside the memory map (the
640 KB to 1 MB hole, VGA text memory in it); and a new processor mode starts
the running test again from its first window, so that the log's pass line
comes only after every test of the pass covered every window.

SIEVETRON_MENU_ROUNDS sets how many times the menu's limits are changed on
each machine (3 by default) and SIEVETRON_MENU_MACHINES how many machines
boot one after the other (1): a longer campaign, for a race that shows once
in a while, raises both."""
import json
import os
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from harness import Machine
from headless import floppy_with

RULE = " " + "-" * 77
SMP4 = ["-smp", "4", "-accel", "tcg,thread=multi"]
ROUNDS = int(os.environ.get("SIEVETRON_MENU_ROUNDS", "3"))
MACHINES = int(os.environ.get("SIEVETRON_MENU_MACHINES", "1"))

# Outside the map of QEMU's 64 MB PC: the firmware's data below 640 KB, the
# VGA window, the option ROMs and the BIOS.  The visible screen is the
# tester's to write; the rest of text memory and the hole are not.
HOLE = (0x9FC00, 0x100000)
SCREEN = (0xB8000, 0xB8000 + 80 * 25 * 2)


def outside_map(m):
    """The hole's bytes, the visible screen's blanked out."""
    data = bytearray(m.pmem(HOLE[0], HOLE[1] - HOLE[0]))
    a, b = SCREEN[0] - HOLE[0], SCREEN[1] - HOLE[0]
    data[a:b] = bytes(b - a)
    return bytes(data)


def first_difference(before, after):
    at = next(i for i in range(len(before)) if before[i] != after[i])
    return "%#x: %s" % (HOLE[0] + at, after[at:at + 16].hex(" "))


class Menu:
    """Drives the configuration menu from the keyboard."""

    def __init__(self, m):
        self.m = m

    def open(self):
        self.m.type_keys("c")
        self.m.wait_for("Configuration:", timeout=60, row=9)

    def back(self):
        self.m.wait_for("Configuration:", timeout=60, row=9)

    def leave(self):
        self.m.type_keys("0")
        self.m.wait_gone("Configuration:", timeout=60)

    def choose(self, keys, then="Configuration:", row=9):
        self.m.type_keys(keys)
        self.m.wait_for(then, timeout=60, row=row)

    def limit(self, which, typed):
        self.choose("2" + which, "Lower Limit:" if which == "1" else "Upper Limit:", 10)
        self.m.type_keys(typed + "\n")


class LimitsOnFourProcessors(unittest.TestCase):
    def walk(self, m, menu):
        """Test 3 selected, then the sequence again; then rounds of a lower
        limit, a refused upper limit and Test All Memory, each round a menu
        visit of its own, the tests running in between."""
        menu.open()
        menu.choose("13", "Test Number", 12)
        menu.m.type_keys("3\n")
        menu.back()
        menu.leave()
        menu.open()
        menu.choose("11")
        menu.leave()
        for _ in range(ROUNDS):
            menu.open()
            menu.limit("1", "16m")
            menu.back()
            menu.limit("2", "8m")
            m.wait_for("No memory to test in", timeout=60, row=16)
            m.type_keys("x")
            menu.back()
            menu.choose("23")
            menu.leave()
            yield

    def run_machine(self):
        with Machine(memory=64, extra_args=SMP4, timeout=240 + 60 * ROUNDS) as m:
            m.wait_for(RULE, timeout=120, row=11)
            self.assertIn("CPUs:  4", m.screen()[6], m.report())
            before = outside_map(m)
            for _ in self.walk(m, Menu(m)):
                # A few seconds of tests on the new range, watched.
                end = time.monotonic() + 4
                while time.monotonic() < end:
                    now = outside_map(m)
                    if now != before:
                        self.fail("memory outside the map written, first at %s\n%s"
                                  % (first_difference(before, now), m.report()))
                    time.sleep(0.2)
            m.wait_for(RULE, timeout=30, row=11)

    def test_nothing_outside_the_map_is_written(self):
        for _ in range(MACHINES):
            self.run_machine()


def log_events(text):
    """The log's lines (one JSON object each) from the serial capture."""
    out = []
    for line in text.replace("\r", "").split("\n"):
        if line.startswith('{"ev":'):
            try:
                out.append(json.loads(line))
            except ValueError:
                pass  # a line still being written
    return out


class ProcessorModes(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="sievetron-modes-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_a_new_mode_starts_the_test_again_and_the_pass_waits_for_it(self):
        # Two tests a pass, each over window 0 (1 MB up) and window 1 (the
        # first 640 KB, from the high copy).
        image = floppy_with(self, self.dir, "log tests=2,3")
        with Machine(image=image, memory=64, extra_args=SMP4, timeout=400) as m:
            m.wait_serial('{"ev":"test","test":3,"window":0', timeout=180)
            menu = Menu(m)
            # In the middle of test 3's first window (the menu holds it
            # there): one processor a pass, then the first only.
            marks = []
            for mode in "23":
                menu.open()
                marks.append(len(m.serial_text()))
                menu.choose("p", "Processors:")
                menu.choose(mode)
                menu.leave()
            m.wait_serial('{"ev":"pass"', timeout=300, since=marks[0])
            events = log_events(m.serial_text())
        tests = [(e["test"], e["window"]) for e in events if e["ev"] == "test" and e["pass"] == 0]
        passes = [e for e in events if e["ev"] == "pass"]
        self.assertEqual(passes[0]["pass"], 1, events)
        # Test 3 began again at window 0 after each change, and its last run
        # before the pass covered both windows.
        threes = [w for t, w in tests if t == 3]
        self.assertGreaterEqual(threes.count(0), 2, tests)
        self.assertEqual(threes[-2:], [0, 1], tests)
        self.assertEqual(tests[-2:], [(3, 0), (3, 1)], tests)


if __name__ == "__main__":
    unittest.main()
