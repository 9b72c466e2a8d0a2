"""UEFI starts: OVMF boots the FAT image, the CD image as a CD and the disk
image as a disk, and the tester runs from the record the loader handed
over: its own map, the firmware's framebuffer and ACPI root pointer.  The
load options are the command line; without graphics output the screen goes
to the serial port; a short healthy pass finds no error."""
import unittest

import uefi
from uefi import boot_info, machine, started

LOADER_MAP = "Memory map from the boot loader (no BIOS to compare with)"
KB_FB_BGRX = 1


class Media(unittest.TestCase):
    def test_each_medium_starts_the_tester(self):
        for name, media in (("FAT image", lambda: uefi.disk(self, "sievetron-efi.img")),
                            ("CD image as a CD", lambda: uefi.cdrom("sievetron.iso")),
                            ("disk image", lambda: uefi.disk(self, "sievetron-usb.img"))):
            with self.subTest(name), machine(self, media(), memory=256) as m:
                t = started(m)
                info = boot_info(t)
                self.assertEqual(info["source"], 3, m.report())
                self.assertIn(LOADER_MAP, m.screen()[14], m.report())
                # The status line names the same source.
                self.assertEqual(m.screen()[10][29:37], "Ldr-Std ", m.report())
                # The mode nearest 800 x 600, 32-bit pixels, 4 bytes each.
                base_lo, base_hi, pitch, width, height, fmt = info["fb"]
                self.assertEqual((width, height, fmt), (800, 600, KB_FB_BGRX), m.report())
                self.assertGreaterEqual(pitch, 800 * 4)
                self.assertNotEqual(base_lo | base_hi, 0)
                self.assertEqual(t.m.pmem(info["rsdp"], 8), b"RSD PTR ", m.report())
                # No options from the firmware's boot entry: no line.
                self.assertEqual(info["cmdline"], "")


class CommandLine(unittest.TestCase):
    def test_load_options_reach_the_tester_and_a_short_pass_is_clean(self):
        line = "console=ttyS0 tests=1 upper=64M"
        with machine(self, uefi.shell_disk(self, line)) as m:
            t = started(m, timeout=240)
            self.assertEqual(boot_info(t)["cmdline"], "fs0:\\sievetron.efi " + line)
            m.wait_until(lambda: t.read("pass_count") >= 1, 240, "one pass")
            self.assertEqual(t.read("err_count"), 0, m.report())

    def test_without_graphics_output_the_screen_goes_to_the_serial_port(self):
        with machine(self, uefi.disk(self, "sievetron-efi.img"), memory=256,
                     extra_args=["-vga", "none"]) as m:
            m.wait_serial("no graphics output: the screen goes to the serial port", timeout=180)
            info = boot_info(started(m))
            self.assertEqual(info["fb"][5], 0)
            # The line stays the firmware's (empty), so the option block
            # still speaks; the tester itself mirrors its screen there.
            self.assertEqual(info["cmdline"], "")
            m.wait_serial("WallTime", timeout=120)


if __name__ == "__main__":
    unittest.main()
