"""A BIOS start on a board without a keyboard controller, and the A20 gate.

With no controller its ports read all ones.  The setup must turn A20 on by
another way and never wait on the controller; the tester must then test,
take its keys from the serial line and say so in the footer.  The A20 cases
find the line off in the setup's checks and take away the ways before the
one they are about, so that each way in turn is the one that works.
"""
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import Machine, build_dir
from tester import Tester

sys.path.insert(0, str(Path(__file__).resolve().parent / "dosload"))
import mkfloppy  # noqa: E402

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
NO_KBC = "pc,i8042=off"
USB_STICK = ["-drive", "if=none,id=stick,file={img},format=raw", "-device", "usb-ehci",
             "-device", "usb-storage,drive=stick,bootindex=0"]
SETUP = 0x90200       # where the boot sectors put the setup
IMAGE = 0x10000       # the image's first byte, the setup's far jump
INT15 = 0x15 * 4      # the vector of the BIOS's system services
IRET_AT = 0x7C00      # the boot sector's first place, free once it has moved
A20_STUCK = "Sievetron: the A20 line cannot be turned on, halted."


def lines_at(t, addr):
    return [l for l in t.error_lines() if (l[0], l[1]) == (addr >> 12, addr & 0xFFF)]


class NoKeyboardController(unittest.TestCase):
    # name, image, how QEMU attaches it; "dos" is the DOS program started by
    # the DOS stand-in of test_dos.py, whose launcher hands the setup a stack
    # at the top of the interrupt vectors.
    MEDIA = (
        ("floppy", "sievetron.img", None),
        ("floppy, the serial console build", "serial/sievetron.img", None),
        ("USB stick", "sievetron-usb.img", USB_STICK),
        ("DOS", "dos", None),
    )

    def dos_floppy(self):
        tmp = Path(tempfile.mkdtemp(prefix="sievetron-legacy-free-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        path = tmp / "dos.img"
        exe = (build_dir() / "sievetron.exe").read_bytes()
        path.write_bytes(mkfloppy.floppy(exe, 0x0800, loader=mkfloppy.assemble_loader()))
        return path

    def test_tests_finds_a_stuck_bit_and_is_driven_from_the_serial_line(self):
        stuck = 0x1234560
        for name, image, media in self.MEDIA:
            path = self.dos_floppy() if image == "dos" else build_dir() / image
            with self.subTest(name), Machine(image=path, media=media,
                                             machine=NO_KBC, memory=32, ram_file=True,
                                             timeout=240) as m:
                m.wait_for(BANNER, timeout=90, row=0)
                m.wait_for(RULE, timeout=60, row=11)
                self.assertEqual(m.screen()[24][66:74], " serial ", m.report())
                t = Tester(m)
                # Bit 4 of the word's own address is 0: the own-address test
                # writes 0 there and reads the stuck 1.
                m.stick_bit(stuck, 4, 1)
                found = m.wait_until(lambda: lines_at(t, stuck), 90,
                                     "%s: the stuck bit at %#x" % (name, stuck))
                _, _, good, bad, bits, _ = found[0]
                self.assertEqual((bits, bad), (0x10, good | 0x10), m.report())
                # The screen is mirrored to the terminal, and its keys work.
                m.wait_serial("Sievetron", timeout=30)
                if image == "dos":
                    self.assertTrue(m.serial_text().startswith("DOSLOAD PSP 0800\r\n"))
                m.serial_write("c")
                m.wait_for("Configuration:", timeout=30, row=9)
                m.serial_write("0")
                m.wait_gone("Configuration:", timeout=30)
                # Escape resets through the chipset, the controller's pulse
                # having no one to hear it; QEMU runs with -no-reboot.
                m.serial_write(b"\x1b")
                self.assertEqual(m.proc.wait(timeout=30), 0, m.report())


class A20Gate(unittest.TestCase):
    """The setup checks A20 before each way it tries and after, by the
    wrap-around test (a20_check).  On the pc machine the test turns the
    line off through port 0x92 as a check begins; QEMU's board without a
    keyboard controller has no gate at all, its line always on, so there
    the check is made to answer "off" instead: the debug stub returns from
    it at once with the carry flag set."""

    # name, machine, the BIOS call refused, the checks (counted from 1) that
    # find A20 off, how many checks run, the fast gate's bit at the image's
    # entry (None: not looked at); with every check off the setup gives up.
    CASES = (
        ("the BIOS call", "pc", False, (1,), 2, None),
        ("the keyboard controller", "pc", True, (1,), 3, 0),
        ("the fast gate", "pc", False, (1, 2, 3), 4, 1),
        ("no controller: the fast gate", NO_KBC, False, (1, 2), 3, None),
        ("no way works", "pc", False, (1, 2, 3, 4), 4, None),
        ("no way works, no controller", NO_KBC, False, (1, 2, 3), 3, None),
    )

    @staticmethod
    def setup_symbol(name):
        out = subprocess.run(["nm", str(build_dir() / "setup.elf")], check=True,
                             capture_output=True, text=True).stdout
        return SETUP + int(re.search(r"^([0-9a-f]+) t %s$" % name, out, re.M).group(1), 16)

    @staticmethod
    def return_off(packet):
        """Returns from the routine just entered with CF set: IP from the
        stack, SP past it."""
        regs = bytearray.fromhex(packet("g"))
        sp, = struct.unpack_from("<I", regs, 16)
        ss, = struct.unpack_from("<I", regs, 44)
        ip = int.from_bytes(bytes.fromhex(packet("m%x,2" % ((ss << 4) + (sp & 0xFFFF)))), "little")
        struct.pack_into("<I", regs, 16, sp + 2)
        struct.pack_into("<I", regs, 32, ip)
        regs[36] |= 1
        if packet("G" + regs.hex()) != "OK":
            raise AssertionError("the debug stub did not take the registers")

    def test_the_setup_turns_a20_on_or_says_it_cannot(self):
        check, gave_up = self.setup_symbol("a20_check"), self.setup_symbol("no_a20")
        for name, machine, refuse_bios, off, checks, fast_bit in self.CASES:
            with self.subTest(name), Machine(machine=machine, memory=32, gdb=True, paused=True,
                                             timeout=180) as m:
                at_image, checked = [], [0]

                def at_hit(addr, packet):
                    if addr == SETUP and refuse_bios:
                        # INT 15h now returns at once, having done nothing.
                        packet("M%x,1:cf" % IRET_AT)
                        packet("M%x,4:%s" % (INT15, IRET_AT.to_bytes(4, "little").hex()))
                    elif addr == check and checked[0] + 1 in off:
                        if machine == "pc":
                            m.hmp("o /b 0x92 0")
                        else:
                            self.return_off(packet)
                    elif addr == IMAGE:
                        at_image.append(m.hmp("info registers"))
                        at_image.append(int(m.hmp("i /b 0x92").split()[-1], 16))
                    if addr == check:
                        checked[0] += 1
                    return addr in (gave_up, IMAGE)

                hits = m.breakpoint_hits([SETUP, check, gave_up, IMAGE], 90, at_hit)
                gives_up = len(off) == checks
                self.assertEqual((hits[SETUP], hits[check], hits[gave_up], hits[IMAGE]),
                                 (1, checks, 1, 0) if gives_up else (1, checks, 0, 1),
                                 m.report())
                if gives_up:
                    m.wait_until(lambda: any(A20_STUCK in l for l in m.screen()), 30,
                                 "the message")
                    regs = m.hmp("info registers")
                    self.assertIn("HLT=1", regs, m.report())
                    self.assertRegex(regs, r"CS =9020 ", m.report())
                    continue
                regs, port_a = at_image
                self.assertIn("A20=1", regs, m.report())
                if fast_bit is not None:
                    self.assertEqual(port_a >> 1 & 1, fast_bit, "port 0x92 reads %#x" % port_a)


if __name__ == "__main__":
    unittest.main()
