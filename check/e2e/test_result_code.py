"""The result code: at the stop after passes=N the screen shows a QR code of
the run's line, which zbarimg reads from the text cells, from the text
adapter's picture and from OVMF's framebuffer; a key brings back the screen the stop left, and the menu's R
shows the code again.  A failing run's stuck bits are in its memmap=
ranges."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import result_code as rc
import uefi
from harness import Machine
from headless import REPORT, floppy_with

# Two stuck cells in two pages of the 8 MB tested, on a 32 MB machine.
STUCK = ((0x345678, 3, 1), (0x6789A0, 17, 0))
# On OVMF's 128 MB machine, in the range tested there.
UEFI_STUCK = (0x5432100, 9, 0)


class TextScreen(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="sievetron-code-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_passing_run_code_screen_and_menu(self):
        image = floppy_with(self, self.dir, "passes=1 tests=2 upper=8m")
        with Machine(memory=32, image=image, timeout=300) as m:
            line = rc.wait_code(m, rc.text_code, 180)
            f = rc.fields(line)
            self.assertEqual((f["tag"], f["version"], f["result"], f["passes"], f["errors"]),
                             ("sievetron", "1.50", "pass", "1", "0"), line)
            self.assertEqual((f["memmap"], f["more"]), ([], 0), line)
            self.assertNotIn("above4g", f)
            self.assertIn("Result: pass", "\n".join(m.screen()))
            # The adapter's own picture of the cells, 9 x 8 pixels a module.
            self.assertEqual(rc.wait_code(m, rc.picture_code, 30), line)
            # A key: the screen as the stop left it, the verdict at the
            # bottom, the run's range finished.
            m.send_key("spc")
            m.wait_for("Done: 1 pass, 0 errors: PASS", row=24, timeout=30)
            screen = m.screen()
            self.assertEqual(screen[2][36:38].strip(), "2", m.report())
            self.assertEqual(screen[3][39:52], "   0K - 8192K", m.report())
            self.assertEqual(screen[3][58:68], " Finished ", m.report())
            # The menu's item: the same line, until a key.
            m.type_keys("c")
            m.wait_for("(R) Result Code", row=22, timeout=30)
            m.type_keys("r")
            self.assertEqual(rc.wait_code(m, rc.text_code, 30), line)
            m.send_key("spc")
            m.wait_for("Done: 1 pass, 0 errors: PASS", row=24, timeout=30)

    def test_failing_run_names_the_stuck_pages(self):
        image = floppy_with(self, self.dir, "passes=1 tests=2 upper=8m")
        with Machine(memory=32, image=image, ram_file=True, timeout=300) as m:
            # Stuck from the start: the pass takes seconds.
            stuck = [m.stick_bit(a, b, v) for a, b, v in STUCK]
            line = rc.wait_code(m, rc.text_code, 200)
            for s in stuck:
                s.stop()
        f = rc.fields(line)
        self.assertEqual(f["result"], "fail", line)
        self.assertGreater(int(f["errors"]), 0, line)
        self.assertEqual(sorted(f["memmap"]), ["4K$0x345000", "4K$0x678000"], line)
        self.assertEqual(f["more"], 0, line)
        # The line as a phone reads it, pasted into a file for the report.
        codes = self.dir / "codes.txt"
        codes.write_text("bench-1: %s\n" % line)
        r = subprocess.run([sys.executable, str(REPORT), "--codes", str(codes)],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (1, ""), r.stdout)
        self.assertIn("bench-1: fail, 2 bad 4 KB pages", r.stdout)
        self.assertIn("    memmap=4K$0x345000\n    memmap=4K$0x678000\n", r.stdout)


class FramebufferScreen(unittest.TestCase):
    """On OVMF: the code drawn in the font's half blocks, square modules of
    8 x 8 pixels, read from QEMU's picture."""

    def test_passing_and_failing_run_on_the_framebuffer(self):
        addr, bit, value = UEFI_STUCK
        words = "passes=1 tests=2 lower=80m upper=88m"
        for fails in (False, True):
            with self.subTest(fails=fails), uefi.machine(
                    self, uefi.shell_disk(self, words), memory=128, ram_file=True,
                    timeout=500) as m:
                stuck = m.stick_bit(addr, bit, value) if fails else None
                line = rc.wait_code(m, rc.picture_code, 300)
                if stuck:
                    stuck.stop()
                f = rc.fields(line)
                self.assertEqual(f["result"], "fail" if fails else "pass", line)
                self.assertEqual(f["memmap"], ["4K$0x%x" % (addr & ~0xFFF)] if fails else [],
                                 line)


if __name__ == "__main__":
    unittest.main()
