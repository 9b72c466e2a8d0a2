"""Self-check of the end-to-end harness against a tiny boot sector.

The boot sector is assembled at run time with GNU as/ld.  It prints a greeting
through INT 10h and to COM1, leaves a marker dword at 0x9000, and then polls:
every key press (make code) is shown in hex and bumps the dword at 0x8200,
every byte received on COM1 is echoed as <c>, and when the dword at 0x8000
becomes 0x12345678 it prints MARK.  That is enough to check each path the
real tests depend on: screen, keys, serial both ways, guest RAM from outside.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BOOT_SECTOR = r"""
.code16
.globl _start
_start:
    cli
    mov $0xff, %al              # mask every IRQ: the BIOS keyboard handler
    out %al, $0x21              # must not take our scan codes
    xor %ax, %ax
    mov %ax, %ds
    mov %ax, %ss
    mov $0x7c00, %sp
    movl $0x5EC0FFEE, 0x9000
    mov $hello, %si
    call puts
main:
    in $0x64, %al
    test $1, %al
    jz 1f
    in $0x60, %al
    test $0x80, %al             # releases are ignored
    jnz 1f
    incl 0x8200
    call hex
    mov $' ', %al
    call putc
1:  mov $0x3fd, %dx
    in %dx, %al
    test $1, %al
    jz 2f
    mov $0x3f8, %dx
    in %dx, %al
    push %ax
    mov $'<', %al
    call putc
    pop %ax
    call putc
    mov $'>', %al
    call putc
2:  cmpl $0x12345678, 0x8000
    jne main
    movl $0, 0x8000
    mov $mark, %si
    call puts
    jmp main

puts:
    lodsb
    test %al, %al
    jz 3f
    call putc
    jmp puts
3:  ret

hex:
    mov %al, %cl
    shr $4, %al
    call nibble
    mov %cl, %al
    and $15, %al
nibble:
    add $'0', %al
    cmp $'9', %al
    jbe putc
    add $7, %al
putc:                           # al to the screen and to COM1
    push %ax
    mov $0x0e, %ah
    xor %bx, %bx
    int $0x10
    mov $0x3fd, %dx
4:  in %dx, %al
    test $0x20, %al
    jz 4b
    pop %ax
    mov $0x3f8, %dx
    out %al, %dx
    ret

hello: .asciz "HELLO FROM BOOT\r\n"
mark:  .asciz "MARK\r\n"
.org 510
.word 0xaa55
"""

_tmp = None
IMAGE = None


def setUpModule():
    global _tmp, IMAGE
    for tool in ("as", "ld", "setpriv", harness.QEMU):
        if not shutil.which(tool):
            raise unittest.SkipTest("%s not installed" % tool)
    _tmp = Path(tempfile.mkdtemp(prefix="sievetron-selfcheck-"))
    (_tmp / "boot.S").write_text(BOOT_SECTOR)
    subprocess.run(["as", "--32", "-o", "boot.o", "boot.S"], cwd=_tmp, check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-Ttext", "0x7c00", "--oformat", "binary",
                    "-o", "boot.bin", "boot.o"], cwd=_tmp, check=True)
    sector = (_tmp / "boot.bin").read_bytes()
    assert len(sector) == 512, len(sector)
    IMAGE = _tmp / "floppy.img"
    IMAGE.write_bytes(sector + bytes(harness.FLOPPY_BYTES - 512))


def tearDownModule():
    if _tmp:
        shutil.rmtree(_tmp, ignore_errors=True)


def xp_bytes(m, addr, n):
    """Guest physical bytes as QEMU's monitor shows them."""
    text = m.hmp("xp /%dxb 0x%x" % (n, addr))
    return bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})\b", text.split(":", 1)[1]))


class ScreenKeysSerial(unittest.TestCase):
    def test_console_paths(self):
        with harness.Machine(IMAGE, timeout=60) as m:
            row, col = m.wait_for("HELLO FROM BOOT", timeout=15)
            self.assertEqual(len(m.screen()), 25)
            self.assertTrue(all(len(l) == 80 for l in m.screen()))
            self.assertEqual(m.cell(row, col), ("H", 0x07))
            self.assertEqual(m.attrs()[row][col], 0x07)
            self.assertEqual(m.wait_for("FROM", row=row), (row, col + 6))
            m.wait_serial("HELLO FROM BOOT\r\n")

            # 'a' is make code 1E; 'Z' is shift (2A) then z (2C); ESC is 01.
            m.send_key("a")
            m.wait_for("1E ", row=row + 1)
            m.type_keys("Zb")
            m.send_key("esc")
            m.wait_for("1E 2A 2C 30 01 ", row=row + 1)
            end = m.wait_serial("1E 2A 2C 30 01 ")

            m.serial_write(b"xyz")
            m.wait_for("<x><y><z>", row=row + 1)
            self.assertEqual(m.wait_serial("<x><y><z>", since=end),
                             m.serial_text().index("<x><y><z>") + 9)
            with self.assertRaises(ValueError):
                m.type_keys("\x01")

    def test_failures_carry_the_screen_and_end_fast(self):
        with harness.Machine(IMAGE, timeout=60) as m:
            m.wait_for("HELLO FROM BOOT", timeout=15)
            with self.assertRaises(AssertionError) as ctx:
                m.wait_for("NOT THERE", timeout=0.3)
            msg = str(ctx.exception)
            self.assertIn("NOT THERE", msg)
            self.assertEqual(len(re.findall(r"^\s?\d+\|.{80}\|$", msg, re.M)), 25)
            self.assertIn("Booting from Floppy", msg)
            self.assertIn("serial", msg)
            with self.assertRaises(AssertionError) as ctx:
                m.wait_serial("NOT THERE", timeout=0.3)
            self.assertIn("HELLO FROM BOOT", str(ctx.exception))

            # A guest that dies must fail the wait at once, not at its time-out.
            m.command("quit")
            t = time.monotonic()
            with self.assertRaises(AssertionError) as ctx:
                m.wait_for("NOT THERE", timeout=30)
            self.assertLess(time.monotonic() - t, 5)
            self.assertIn("QEMU exited", str(ctx.exception))
            tmp, proc = m.tmp, m.proc
        self.assertFalse(tmp.exists())
        self.assertIsNotNone(proc.returncode)

    def test_overall_timeout_kills_qemu(self):
        with harness.Machine(IMAGE, timeout=1.5) as m:
            with self.assertRaises(AssertionError) as ctx:
                m.wait_for("NOT THERE", timeout=20)
            self.assertIn("overall time-out", str(ctx.exception))


class GuestRam(unittest.TestCase):
    def test_layout_matches_qemu(self):
        # (RAM size, an address near the top below 4 GB, one above 4 GB or None)
        cases = [
            ("32M", 0x1FFFFFC, None),
            ("3583M", 0xDFEFFFFC, None),
            ("3584M", 0xBFFFFFFC, 0x11FFFFFFC),
            ("5G", 0xBFFFFFFC, 0x100000000),
        ]
        for size, low, high in cases:
            with self.subTest(size=size), \
                    harness.Machine(IMAGE, memory=size, ram_file=True, paused=True,
                                    serial=False, timeout=60) as m:
                self.assertEqual(m.ram_map, harness.default_ram_map(m.ram_bytes))
                for addr in [low] + ([high] if high else []):
                    m.write_phys(addr, b"\xa5\x5a\xc3\x3c")
                    self.assertEqual(xp_bytes(m, addr, 4), b"\xa5\x5a\xc3\x3c")
                with self.assertRaises(ValueError):  # the hole below 4 GB
                    m.phys_offset(0xF0000000)
                shm = m.shm_path
                self.assertFalse(shm.exists())  # unlinked while QEMU runs

    def test_host_writes_and_guest_writes_meet(self):
        with harness.Machine(IMAGE, ram_file=True, timeout=60) as m:
            m.wait_for("HELLO FROM BOOT", timeout=15)
            self.assertEqual(m.read32(0x9000), 0x5EC0FFEE)
            m.write32(0x8000, 0x12345678)
            m.wait_for("MARK")
            self.assertEqual(m.read32(0x8000), 0)  # the guest cleared it

            m.write32(0x7000, 0)
            m.flip_bit(0x7000, 13)  # bit 13 of the dword: byte 0x7001, bit 5
            self.assertEqual(xp_bytes(m, 0x7000, 4), b"\x00\x20\x00\x00")
            self.assertEqual(m.read32(0x7000), 1 << 13)

    def test_injectors(self):
        with harness.Machine(IMAGE, ram_file=True, timeout=60) as m:
            m.wait_for("HELLO FROM BOOT", timeout=15)
            m.write32(0x8100, 0)
            stuck = m.stick_bit(0x8100, 11, 1)
            self.assertEqual(m.read32(0x8100), 1 << 11)
            m.write32(0x8100, 0x00AA00AA)  # byte 1 written without bit 11
            time.sleep(0.01)
            self.assertEqual(m.read32(0x8100), 0x00AA08AA)
            stuck.stop()
            m.write32(0x8100, 0)
            time.sleep(0.01)
            self.assertEqual(m.read32(0x8100), 0)

            # The guest bumps the aggressor at 0x8200 on every key press.
            cases = [("flip", 0x00, 0x01, 0x00), ("force1", 0x00, 0x01, 0x01),
                     ("force0", 0xFF, 0xFE, 0xFE)]
            handles = []
            for i, (mode, before, _, _) in enumerate(cases):
                m.write_phys(0x8300 + i, bytes([before]))
                handles.append(m.couple(0x8200, 0x8300 + i, 0, mode))
            for presses, column in ((1, 2), (2, 3)):
                m.send_key("spc")
                m.wait_until(lambda: m.read32(0x8200) == presses, 5, "key press %d" % presses)
                expect = bytes(c[column] for c in cases)
                m.wait_until(lambda: m.read_phys(0x8300, 3) == expect, 2,
                             "victims %s" % expect.hex())
            for h in handles:
                h.stop()
                self.assertFalse(h.alive())


if __name__ == "__main__":
    unittest.main()
