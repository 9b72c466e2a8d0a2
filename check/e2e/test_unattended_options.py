"""Unattended runs whose options were not all taken: a misspelled word and
a range that holds no memory.  Each still stops after its pass, carries an
option line per word not taken right after its start line, and ends with
the verdict "options" and its exit code, never a pass; the report shows
the words in the machine's row and its notes."""
import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import boot_media
from harness import Machine
from headless import DEBUG_EXIT, EXIT_OPTIONS, HEADLESS, REPORT, events, wait_exit

# Test 1 (own address) alone: a pass over all of 32 MB in seconds.
RUNS = {
    "typo": ("pases=1 tests=1 upper=8m",
             {"ev": "option", "kind": "ignored", "word": "pases=1", "why": "not an option",
              "kept": "nothing"}),
    "empty": ("lower=1m upper=1m tests=1",
              {"ev": "option", "kind": "refused", "word": "lower=1m upper=1m",
               "why": "no memory to test in that range", "kept": "all memory"}),
}


class UnattendedOptions(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="sievetron-options-run-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_words_not_taken_end_in_options_not_a_pass(self):
        machines = {name: Machine(memory=32, boot=boot_media.kernel("%s %s" % (HEADLESS, words)),
                                  extra_args=DEBUG_EXIT, timeout=300)
                    for name, (words, _) in RUNS.items()}
        try:
            for m in machines.values():
                m.start()
            codes = wait_exit(self, machines, 240)
            logs = {name: m.serial_text() for name, m in machines.items()}
        finally:
            for m in machines.values():
                m.close()
        self.assertEqual(codes, {name: EXIT_OPTIONS for name in RUNS})
        for name, (_, option) in RUNS.items():
            lines = events(logs[name])
            self.assertEqual([e["ev"] for e in lines[:3]], ["start", "option", "test"], name)
            self.assertEqual(lines[1], option, name)
            verdict = lines[-1]
            self.assertEqual((verdict["ev"], verdict["result"], verdict["errors"],
                              verdict["passes"], verdict["options"]),
                             ("verdict", "options", 0, 1, 1), name)
        # The start line names where the run tests: up to upper=8m; where
        # the empty range was refused, all of memory up to the map's last
        # page instead.
        self.assertEqual(events(logs["typo"])[0]["tested"],
                         ["0x0000000000000000", "0x0000000000800000"])
        start = events(logs["empty"])[0]
        self.assertGreater(start["mem_kb"], 30000)
        top = -(-int(start["map"][-1][1], 16) // 4096) * 4096
        self.assertEqual(start["tested"], ["0x0000000000000000", "0x%016x" % top])
        folder = self.dir / "logs"
        folder.mkdir()
        for name, text in logs.items():
            (folder / (name + ".log")).write_text(text, encoding="latin-1")
        r = subprocess.run([sys.executable, str(REPORT), "--json", str(folder)],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        got = {s["name"]: s for s in json.loads(r.stdout)}
        for name, (_, option) in RUNS.items():
            self.assertEqual((got[name]["verdict"], got[name]["options_not_taken"]),
                             ("options", 1), name)
        text = subprocess.run([sys.executable, str(REPORT), str(folder)], capture_output=True,
                              text=True, timeout=60).stdout
        self.assertRegex(text, r"typo\s+options\s+1\s+0\s+\S+\s+pases=1")
        self.assertRegex(text, r"empty\s+options\s+1\s+0\s+\S+\s+lower=1m upper=1m")
        self.assertIn("empty: options not taken: lower=1m upper=1m (no memory to test", text)

    def test_the_screen_says_so_and_the_machine_halts(self):
        # Without the exit port: the result code names the verdict, and
        # after a key the bottom row does, beside the note of the word not
        # taken in the error area.
        line = "console=ttyS0,115200 log passes=1 pases=1 tests=1 upper=8m"
        with Machine(memory=32, boot=boot_media.kernel(line), timeout=300) as m:
            m.wait_serial('{"ev":"verdict"', timeout=240)
            # The result code covers the screen until a key.
            m.wait_for("Result: options", row=3, timeout=30)
            m.send_key("spc")
            m.wait_for("Done: 1 pass, 0 errors: OPTIONS NOT TAKEN", row=24, timeout=30)
            self.assertTrue(m.alive())
            self.assertIn("Ignored : pases=1  (unknown)", "\n".join(m.screen()[14:24]),
                          m.report())


if __name__ == "__main__":
    unittest.main()
