"""Every tool and benchmark answers --help (and -h) with its usage on
standard output and status 0, and does none of its work: no packages
looked for, no font or report written, no sources checked, no buffer
timed."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SIEVETRON_BUILD")
PY = [sys.executable]

# The command, a word its usage names, and a text only its work prints.
TOOLS = [
    (PY + ["tools/sievetron-options"], "sievetron-options IMAGE", "no option block"),
    (PY + ["tools/sievetron-report"], "sievetron-report", "Machine"),
    (["sh", "tools/need.sh"], "need.sh", "sudo apt-get"),
    (PY + ["tools/psf_to_font.py"], "psf_to_font.py", "font8x16[256]"),
    (PY + ["tools/check_includes.py"], "check_includes.py", "includes go one way"),
    (PY + ["tools/matrix/matrix.py"], "matrix.py", "matrix: seed"),
]
BENCHMARKS = [
    ("bench_tests_generic", "bench_tests_generic", "256 MB segment,"),
    ("bench_tests_i386", "bench_tests_i386", "256 MB segment,"),
    ("bench_wide", "bench_wide", "1 GiB segment,"),
    ("bench_cpus", "bench_cpus", "1 GiB segment,"),
    ("bench_pass", "bench_pass", "default pass over"),
]


class Help(unittest.TestCase):
    def check(self, command, named, work):
        # In an empty folder of its own: nothing may be written there.
        with tempfile.TemporaryDirectory() as cwd:
            for flag in ("--help", "-h"):
                with self.subTest(command=command[-1], flag=flag):
                    try:
                        r = subprocess.run(command + [flag], cwd=cwd, capture_output=True,
                                           text=True, timeout=20,
                                           env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
                    except subprocess.TimeoutExpired:
                        self.fail("%s %s went to work" % (command[-1], flag))
                    self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout[-500:])
                    self.assertIn(named, r.stdout)
                    self.assertNotIn(work, r.stdout)
                    self.assertEqual(os.listdir(cwd), [])

    def test_the_tools(self):
        for command, named, work in TOOLS:
            command = command[:-1] + [os.path.join(ROOT, command[-1])]
            self.check(command, named, work)

    @unittest.skipUnless(BUILD, "needs SIEVETRON_BUILD")
    def test_the_benchmarks(self):
        for name, named, work in BENCHMARKS:
            path = os.path.join(BUILD, "check", "bench", name)
            self.assertTrue(os.path.isfile(path), path)
            self.check([path], named, work)


if __name__ == "__main__":
    unittest.main()
