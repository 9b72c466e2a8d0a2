"""A fleet of four machines booted as a rack would be (over the network, by
a loader's command line, from a floppy with its options inside), each
writing its log to a file and ending with the exit port's code; the host
report names the failing machine, its two bad words (one above 4 GB, on a
6 GB machine) and the memmap= lines for exactly their pages.  The machines
boot as many at a time as the host runs guests at once."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import boot_media
from guests import batches, guest_jobs
from harness import Machine
from headless import (DEBUG_EXIT, EXIT_FAIL, EXIT_PASS, HEADLESS, REPORT, events, floppy_with,
                      wait_exit)

# Healthy machines: three tests over the first 16 MB, a pass in seconds.
SHORT = "tests=0-2 upper=16m"
# The failing machine has 6 GB: the pc machine keeps 3 GB below 4 GB and
# puts the rest at 4 GB.  Test 1 (own address) over the last 16 MB below
# 3 GB and the first 16 MB above 4 GB; a stuck 1 in bit 2 of a word whose
# address has bit 2 clear is found in each.
BIG = "tests=1 lower=3056m upper=4112m"
LOW_WORD, HIGH_WORD, BIT = 0xBF801230, 0x100801230, 2


class Fleet(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="sievetron-fleet-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_four_machines_one_report(self):
        healthy = "%s %s" % (HEADLESS, SHORT)
        machines = {
            "rack01": Machine(memory=32, boot=boot_media.network(self, healthy),
                              extra_args=DEBUG_EXIT, timeout=400),
            "rack02": Machine(memory=32, boot=boot_media.kernel(healthy), extra_args=DEBUG_EXIT,
                              timeout=400),
            "rack03": Machine(memory=32, image=floppy_with(self, self.dir, healthy),
                              extra_args=DEBUG_EXIT, timeout=400),
            "rack04": Machine(memory=6144, cpu="qemu32,+pae,+pse36", ram_file=True, paused=True,
                              boot=boot_media.kernel("%s %s" % (HEADLESS, BIG)),
                              extra_args=DEBUG_EXIT, timeout=400),
        }
        logs = self.dir / "logs"
        logs.mkdir()
        bad = machines["rack04"]
        bad.skip_unless_room()
        codes = {}
        # The big machine first: it takes longest.
        for group in batches(["rack04", "rack01", "rack02", "rack03"], guest_jobs()):
            batch = {name: machines[name] for name in group}
            try:
                for m in batch.values():
                    m.start()
                if bad in batch.values():
                    bad.stick_bit(LOW_WORD, BIT, 1)
                    bad.stick_bit(HIGH_WORD, BIT, 1)
                    bad.cont()
                codes.update(wait_exit(self, batch, 360))
                # Each machine's serial capture is its log file.
                for name, m in batch.items():
                    (logs / (name + ".log")).write_text(m.serial_text(), encoding="latin-1")
            finally:
                for m in batch.values():
                    m.close()
        self.assertEqual(codes, {"rack01": EXIT_PASS, "rack02": EXIT_PASS, "rack03": EXIT_PASS,
                                 "rack04": EXIT_FAIL})
        for name in machines:
            lines = events((logs / (name + ".log")).read_text(encoding="latin-1"))
            self.assertEqual(lines[0]["ev"], "start", name)
            self.assertEqual(lines[-1]["ev"], "verdict", name)
        r = subprocess.run([sys.executable, str(REPORT), "--json", str(logs)], capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        got = {s["name"]: s for s in json.loads(r.stdout)}
        for name in ("rack01", "rack02", "rack03"):
            self.assertEqual((got[name]["verdict"], got[name]["errors"], got[name]["passes"]),
                             ("pass", 0, 1), name)
            self.assertEqual(got[name]["memmap"], [], name)
        failing = got["rack04"]
        self.assertEqual(failing["verdict"], "fail")
        self.assertEqual(sorted(int(w["addr"], 16) for w in failing["worst"]),
                         [LOW_WORD, HIGH_WORD])
        self.assertEqual(failing["memmap"], ["memmap=4K$0xbf801000", "memmap=4K$0x100801000"])
        self.assertEqual(failing["cpus"], [0])
        self.assertEqual(failing["notes"], [], failing)
        text = subprocess.run([sys.executable, str(REPORT), str(logs)], capture_output=True,
                              text=True, timeout=60).stdout
        if os.environ.get("SIEVETRON_E2E_KEEP"):
            print(text)
        self.assertRegex(text, r"rack04\s+fail")
        self.assertIn("memmap=4K$0x100801000", text)


if __name__ == "__main__":
    unittest.main()
