"""Starts through a boot loader: QEMU -kernel, a GRUB CD and a PXE boot
through iPXE each reach the start-up screen, take the command line and find
a stuck bit at its exact address; the options on the line act as a person
expects, and a malformed, unknown or over-long line is no harm."""
import struct
import time
import unittest

import boot_media
from harness import Machine, repo_root
from test_console import Vt100
from tester import Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
AGREES = "Memory map from the boot loader, the same as the BIOS's"
# PXELINUX takes its map while the network card's PXE stack still hides its
# memory, and unloads the stack before the start: the BIOS then lists that
# memory again.  The loader's map is used, the smaller one.
DIFFERS = "Memory map from the boot loader; the BIOS's differs"
# Test 1 (own address) over 16 to 24 MB only: a stuck 1 in bit 2 of a word
# whose address has bit 2 clear differs from what the test writes there.
NARROW = "tests=1 lower=16m upper=24m"
STUCK, STUCK_BIT = 0x1234560, 2


def readme_block(lead):
    """The first indented block of README.md after the paragraph that
    begins with `lead`, its four blanks of indent taken off."""
    text = (repo_root() / "README.md").read_text(encoding="utf-8")
    after = text[text.index("\n" + lead):]
    lines = after.split("\n")
    first = next(i for i, l in enumerate(lines) if l.startswith("    "))
    block = []
    for line in lines[first:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block).rstrip("\n") + "\n"


def booted(m, timeout=120):
    m.wait_for(BANNER, timeout=timeout, row=0)
    m.wait_for(RULE, timeout=60, row=11)


def test_number(m):
    return m.screen()[2][36:38].strip()


def symbol(t, name, size=4):
    """A global of the running copy."""
    fmt = {2: "<H", 4: "<I"}[size]
    return t._stopped(lambda base: struct.unpack(fmt, t.m.pmem(base + t.syms[name], size))[0])


class Multiboot(unittest.TestCase):
    def find_stuck_bit(self, m, notes=(), memory_note=AGREES):
        """The start-up screen says where the map came from and shows the
        notes; the narrow range is the one tested; the stuck bit is reported
        where it is, and the first error clears the notes away."""
        booted(m)
        m.wait_for(memory_note, timeout=10, row=14)
        screen = m.screen()
        self.assertEqual([r.rstrip() for r in screen[15:15 + len(notes)]], list(notes))
        self.assertIn("16M -   24M", screen[3], m.report())
        t = Tester(m)
        m.stick_bit(STUCK, STUCK_BIT, 1)
        lines = m.wait_until(
            lambda: [l for l in t.error_lines() if (l[0], l[1]) == (STUCK >> 12, STUCK & 0xFFF)],
            120, "the stuck bit at %#x" % STUCK)
        page, offset, good, bad, bits, count = lines[0]
        self.assertEqual(bits, 1 << STUCK_BIT, m.report())
        self.assertEqual(bad, good | bits)
        self.assertNotIn("Ignored", "".join(m.screen()[14:24]))
        return t

    def test_kernel_start_takes_its_line_and_finds_a_stuck_bit(self):
        line = "console=ttyS0,115200 %s quiet tests=x upper=12q" % NARROW
        with Machine(memory=32, ram_file=True, boot=boot_media.kernel(line)) as m:
            t = self.find_stuck_bit(m, ("Ignored : quiet  (unknown)",
                                        "Refused : tests=x  (malformed: not taken)",
                                        "Refused : upper=12q  (malformed: not taken)"))
            # The serial console is on, on COM1, at 115200 baud (divisor 1
            # of the UART's clock): its keys open the menu, and with the
            # tester waiting there the terminal shows the screen.
            self.assertEqual(symbol(t, "serial_port", 2), 0x3F8)
            self.assertEqual(symbol(t, "serial_divisor", 2), 1)
            self.assertEqual(test_number(m), "1")
            m.serial_write(b"c")
            m.wait_for("Configuration:", row=9, timeout=20)

            def terminal_shows_screen():
                vt = Vt100()
                vt.feed(m.serial_text())
                return vt.lines() == [l.replace("\x00", " ") for l in m.screen()]

            m.wait_until(terminal_shows_screen, 30, "the terminal to show the screen")
            m.serial_write(b"0")

    def test_grub_start_finds_a_stuck_bit(self):
        with Machine(memory=32, ram_file=True, boot=boot_media.grub_cd(self, NARROW)) as m:
            self.find_stuck_bit(m)

    def test_network_start_finds_a_stuck_bit(self):
        with Machine(memory=32, ram_file=True, boot=boot_media.network(self, NARROW)) as m:
            self.find_stuck_bit(m)

    def test_pxelinux_start_finds_a_stuck_bit(self):
        with Machine(memory=32, ram_file=True, boot=boot_media.pxelinux(self, NARROW)) as m:
            self.find_stuck_bit(m, memory_note=DIFFERS)

    def test_pxelinux_from_the_readme_lines_as_written(self):
        # README's configuration block, word for word, as pxelinux.cfg/default:
        # the tester starts without a key pressed at PXELINUX's prompt, with
        # the serial console its APPEND line asks for.
        config = readme_block("SYSLINUX, ISOLINUX, EXTLINUX or PXELINUX:")
        self.assertIn("KERNEL mboot.c32", config)
        with Machine(memory=32, boot=boot_media.pxelinux(self, "", config=config)) as m:
            booted(m)
            m.wait_for(DIFFERS, timeout=10, row=14)
            m.wait_serial("\x1b[", timeout=30)

    def test_test_list_runs_only_those_tests(self):
        with Machine(memory=16, boot=boot_media.kernel("tests=2,3")) as m:
            booted(m)
            seen = set()

            def pass_done():
                seen.add(test_number(m))
                return m.screen()[10][56:61].strip() not in ("", "0")

            m.wait_until(pass_done, 240, "a pass of tests 2 and 3", poll=0.05)
            self.assertEqual(seen - {""}, {"2", "3"}, m.report())
            self.assertEqual(m.screen()[14].rstrip(), AGREES)

    def test_a_4kb_line_is_cut_and_harms_nothing(self):
        # Options first, then words to well past 4 KB; a test list at the
        # cut and one beyond it are not taken.
        head = "tests=5 foo"
        filler = " " + " ".join("w%04d" % i for i in range(400))
        line = head + filler[:2040 - len(head)] + " tests=10" + filler[:2100]
        self.assertGreater(len(line), 4096)
        with Machine(memory=16, boot=boot_media.kernel(line)) as m:
            booted(m)
            screen = m.screen()
            self.assertEqual(screen[15].rstrip(),
                             "Command line too long: only its first 2047 characters read")
            self.assertEqual(screen[16].rstrip(), "Ignored : foo  (unknown)")
            self.assertTrue(screen[17].startswith("Ignored : w0000"), m.report())
            t = Tester(m)
            self.assertEqual(symbol_offset(t, "boot_options", TESTS), 1 << 5)
            m.wait_until(lambda: test_number(m) == "5", 30, "test 5")
            # The record's lengths stay within its room, and the tester goes
            # on testing (a pass of one test, then the next).
            self.assertLessEqual(symbol_offset(t, "boot_info", CMDLINE_LEN), 2047)
            self.assertEqual(symbol_offset(t, "boot_info", CMDLINE_LEN + 4), 1)
            m.wait_until(lambda: m.screen()[10][56:61].strip() not in ("", "0"), 120,
                         "a pass of test 5")
            self.assertEqual(test_number(m), "5")


# Offsets in the records read from outside: BootInfo's cmdline_len follows
# six words and the 32 map entries; Options' tests is its third word.
CMDLINE_LEN = 24 + 32 * 20
TESTS = 8


def symbol_offset(t, name, offset):
    return t._stopped(
        lambda base: struct.unpack("<I", t.m.pmem(base + t.syms[name] + offset, 4))[0])


if __name__ == "__main__":
    unittest.main()
