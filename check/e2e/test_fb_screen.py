"""The screen on a framebuffer: the picture QEMU shows is the tester's cells
drawn in its font and colours, centred, black around; the cells live in the
image, never in text memory; the keys work on it.

FramebufferScreen hands a framebuffer to a floppy start in the hand-over
record and switches QEMU's standard VGA to a linear 800 x 600 mode from
outside: the tester's screen then works as after a UEFI start, on any QEMU.
UefiScreen starts the FAT image under OVMF."""
import tempfile
import unittest
from pathlib import Path

import fb_screen as fb
import uefi
from harness import Machine
from tester import Tester

WIDTH, HEIGHT = 800, 600  # the text area starts at (80, 100)
RULE = " " + "-" * 77
STUCK, STUCK_BIT = 0x1234560, 5  # in the tested range of a 32 MB machine


class FramebufferScreen(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="sievetron-fb-")
        self.addCleanup(tmp.cleanup)
        img = fb.floppy_with_framebuffer(Path(tmp.name) / "fb.img", WIDTH, HEIGHT)
        self.m = Machine(image=img, memory=32, ram_file=True, image_screen="", timeout=500)
        self.m.start()
        self.addCleanup(self.m.close)
        self.m.wait_for("Sievetron", timeout=90, row=0)
        fb.set_mode(self.m, WIDTH, HEIGHT)
        self.m.wait_for(RULE, timeout=60, row=11)

    def test_picture_shows_the_cells_and_an_error_line(self):
        m = self.m
        # The banner and the pass and test bars, the status line with its
        # running clock, the rule.
        picture = fb.shows_cells(m, [0, 1, 2, 10, 11, 24])
        self.assertEqual(picture[:2], (WIDTH, HEIGHT))
        self.assertTrue(fb.border_black(picture), "the border is not black")
        # Nothing of the tester's screen went to text memory.
        self.assertNotIn("Sievetron", fb.decode_text(m.pmem(0xB8000, 4000)))
        t = Tester(m)
        stuck = m.stick_bit(STUCK, STUCK_BIT, 1)
        m.wait_until(lambda: any(e[0] == STUCK >> 12 for e in t.error_lines()), 150,
                     "the stuck bit's error line")
        # Every pass over the bit would count again and change the rows
        # compared; healed, only the clock moves them.
        stuck.stop()
        lines = m.screen()
        row = next(r for r in range(14, 24) if lines[r][11:19].strip() and
                   int(lines[r][11:19], 16) == STUCK >> 12)
        fb.shows_cells(m, [10, 12, 13, row])

    def test_menu_by_keyboard(self):
        m = self.m
        m.type_keys("c")
        m.wait_for("Configuration:", timeout=20, row=9)
        m.wait_for("(0) Continue", row=20)
        fb.shows_cells(m, list(range(9, 21)))
        m.type_keys("1")
        m.wait_for("Test Selection:", row=9)
        m.type_keys("3")
        m.wait_for("Test Number [0-", row=12)
        m.type_keys("3\n")
        m.wait_for("#3  ", row=10)
        m.type_keys("0")
        m.wait_gone("Configuration:", timeout=20)
        m.wait_for("Test #3", timeout=60, row=2)
        fb.shows_cells(m, [2, 9, 10, 20])


if __name__ == "__main__":
    unittest.main()


UEFI_STUCK, UEFI_STUCK_BIT = 0x5432100, 9  # 84 MB: tested on a 128 MB machine


class UefiScreen(unittest.TestCase):
    """The same on OVMF, started from the FAT image: the firmware's own
    framebuffer and keyboard controller."""

    def test_picture_keys_and_an_error_line(self):
        with uefi.machine(self, uefi.disk(self, "sievetron-efi.img"), memory=128,
                          ram_file=True, timeout=500) as m:
            m.wait_for(RULE, timeout=240, row=11)
            m.wait_for("PS/2", timeout=30, row=24)
            picture = fb.shows_cells(m, [0, 1, 2, 10, 11, 24])
            self.assertTrue(fb.border_black(picture), "the border is not black")
            (base, size), tested = fb.framebuffer_and_map(m)
            self.assertTrue(base and size, "no framebuffer handed over")
            for first, end in tested:
                self.assertTrue(end <= base or first >= base + size,
                                "the framebuffer at %#x is in the tested map: %#x-%#x"
                                % (base, first, end))

            t = Tester(m)
            stuck = m.stick_bit(UEFI_STUCK, UEFI_STUCK_BIT, 0)
            m.wait_until(lambda: any(e[0] == UEFI_STUCK >> 12 for e in t.error_lines()), 240,
                         "the stuck bit's error line")
            stuck.stop()
            lines = m.screen()
            row = next(r for r in range(14, 24) if lines[r][11:19].strip() and
                       int(lines[r][11:19], 16) == UEFI_STUCK >> 12)
            fb.shows_cells(m, [10, 12, 13, row])

            m.type_keys("c")
            m.wait_for("Configuration:", timeout=30, row=9)
            fb.shows_cells(m, list(range(9, 21)))
            m.type_keys("1")
            m.wait_for("Test Selection:", row=9, timeout=20)
            m.type_keys("3")
            m.wait_for("Test Number [0-", row=12, timeout=20)
            m.type_keys("3\n")
            m.wait_for("#3  ", row=10, timeout=20)
            m.type_keys("0")
            m.wait_gone("Configuration:", timeout=30)
            m.wait_for("Test #3", timeout=120, row=2)
            fb.shows_cells(m, [2, 10])
