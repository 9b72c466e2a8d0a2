"""The fault-detection matrix command in its reduced form: a few cases over
the three regions and the bit fade image, each reported at its exact address
and bits, and a healthy pass without errors."""
import os
import subprocess
import sys
import unittest
from pathlib import Path

from harness import build_dir

REPO = Path(__file__).resolve().parents[2]


class Matrix(unittest.TestCase):
    def test_reduced_matrix_finds_every_fault(self):
        env = dict(os.environ, SIEVETRON_BUILD=str(build_dir()))
        run = subprocess.run([sys.executable, str(REPO / "tools" / "matrix" / "matrix.py"), "--ci",
                              "--seed", "ci"], env=env, capture_output=True, text=True,
                             timeout=300)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        found = [l for l in run.stdout.splitlines() if " found " in l]
        # The case above 4 GB is left out where its machine does not fit.
        skipped = [l for l in run.stdout.splitlines() if " skipped: no room " in l]
        self.assertEqual(len(found) + len(skipped), 6, run.stdout)
        self.assertLessEqual(len(skipped), 1, run.stdout)
        self.assertIn("healthy w0 test all: 0 errors", run.stdout)


if __name__ == "__main__":
    unittest.main()
