"""Headless runs on one machine: the log stays one JSON object a line for
whole passes with an NMI and a flood of errors (the throttle holds, the
tests go on); the option block that the host tool writes is what a floppy
start applies (and the disk and CD images' and the DOS program's), nokeys
holds the keys off, and after the verdict the machine halts with it on the
screen, switches off or reboots; an exception inside a line finishes the
line before its own."""
import shutil
import struct
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "dosload"))

import boot_media  # noqa: E402
import mkfloppy  # noqa: E402
from harness import Machine, build_dir  # noqa: E402
from headless import (DEBUG_EXIT, EXIT_PASS, EXIT_PORT, events, floppy_with,  # noqa: E402
                      write_options)
from image_syms import image_syms  # noqa: E402

# The image runs at 8 KB or at 2 MB, from unit to unit.
RUN_ADDRESSES = (0x2000, 0x200000)
INVALID_OPCODE = 6


class Headless(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="sievetron-headless-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_log_holds_under_an_nmi_and_a_flood_of_errors(self):
        # Test 1 over 32 MB, twice: long enough for the flood to land while
        # it runs.  10,000 words from 8 MB on have bit 0 stuck at 1.
        line = "console=ttyS0,115200 log passes=2 tests=1 upper=32m"
        flood, words = 0x800000, 10000
        with Machine(memory=64, ram_file=True, boot=boot_media.kernel(line), timeout=400) as m:
            m.wait_serial('{"ev":"test"', timeout=120)
            m.command("inject-nmi")
            end = time.monotonic() + 4
            while time.monotonic() < end:
                block = bytearray(m.read_phys(flood, 4 * words))
                for i in range(0, len(block), 4):
                    block[i] |= 1
                m.write_phys(flood, block)
                time.sleep(0.002)
            m.wait_serial('{"ev":"verdict"', timeout=300)
            # The result code covers the screen until a key.
            m.wait_for("Any key: the screen", timeout=20)
            m.send_key("spc")
            m.wait_for("Done: 2 passes,", row=24, timeout=20)
            screen = m.screen()
            lines = events(m.serial_text())
        kinds = [e["ev"] for e in lines]
        self.assertEqual(kinds[0], "start")
        self.assertEqual(kinds[-1], "verdict")
        self.assertEqual(kinds.count("pass"), 2)
        errors = [e for e in lines if e["ev"] == "error"]
        suppressed = sum(e["suppressed"] for e in lines if e["ev"] == "errors")
        verdict = lines[-1]
        # The flood is over the limit: most of it is counted, not written,
        # and no error goes missing from the count.
        self.assertGreater(suppressed, 0)
        self.assertGreaterEqual(len(errors) + suppressed, words)
        self.assertEqual(verdict["errors"], len(errors) + suppressed)
        self.assertLessEqual(len(errors), 100 * (verdict["seconds"] + 1) + 1)
        # The NMI is a parity error at the word the test was at.
        self.assertTrue(any(e["bits"] == "0x00000000" for e in errors), errors[:3])
        self.assertEqual(verdict["result"], "fail")
        self.assertIn("errors: FAIL", screen[24])

    def test_an_exception_mid_line_finishes_the_line_then_logs_itself(self):
        # The processor stops in the log's character output a dozen times,
        # inside some line, then runs into an invalid opcode there.
        put = [base + image_syms()["serial_put"] for base in RUN_ADDRESSES]
        line = "console=ttyS0,115200 log tests=1 upper=16m"
        with Machine(memory=32, gdb=True, boot=boot_media.kernel(line), timeout=300) as m:
            m.wait_serial('{"ev":"test"', timeout=120)

            def work(packet):
                for a in put:
                    self.assertEqual(packet("Z0,%x,1" % a), "OK")
                for _ in range(12):
                    packet("c", reply=False)
                    self.assertIsNotNone(packet.wait_stop(60))
                for a in put:
                    packet("z0,%x,1" % a)
                self.assertEqual(packet("M%x,2:0f0b" % 0x1000), "OK")
                regs = packet("g")
                packet("G" + regs[:64] + struct.pack("<I", 0x1000).hex() + regs[72:])
            m._debug_session(work, timeout=120)
            m.wait_serial('{"ev":"exception"', timeout=30)
            m.wait_for("Unexpected Interrupt - Halting", row=12, timeout=30)
            time.sleep(1)
            text = m.serial_text()
        lines = events(text)
        self.assertEqual(lines[-1]["ev"], "exception")
        self.assertEqual((lines[-1]["vector"], lines[-1]["eip"], lines[-1]["cpu"]),
                         (INVALID_OPCODE, "0x00001000", 0))
        # The exception screen's picture stayed off the line.
        self.assertNotIn("\x1b", text)
        self.assertTrue(text.endswith("}\r\n"), text[-200:])

    def test_every_medium_carries_its_block(self):
        # The disk image (whose boot record checks what it loads), the CD
        # image and the DOS program, each with the block written: the
        # options are applied and QEMU ends with the exit port's pass.
        words = "log passes=1 tests=1 upper=8m exitport=%#x" % EXIT_PORT
        disk = ["-drive", "file={img},format=raw,if=ide", "-boot", "c"]
        cd = ["-cdrom", "{img}", "-boot", "d"]
        floppy = ["-drive", "file={img},format=raw,if=floppy", "-boot", "a"]
        # The loader that stands in for DOS starts the program at PSP 0800.
        for name, media in (("sievetron-usb.img", disk), ("sievetron.iso", cd),
                            ("sievetron.exe", floppy)):
            image = self.dir / name
            shutil.copyfile(build_dir() / name, image)
            self.assertEqual(write_options(image, words), words + "\n")
            if name.endswith(".exe"):
                dos = self.dir / "dos.img"
                dos.write_bytes(mkfloppy.floppy(image.read_bytes(), 0x0800))
                image = dos
            with self.subTest(name), Machine(image=image, media=media, extra_args=DEBUG_EXIT,
                                             timeout=300) as m:
                self.assertEqual(m.proc.wait(timeout=240), EXIT_PASS, m.report())
                lines = events(m.serial_text())
                self.assertEqual(lines[0]["options"], words)
                self.assertEqual(lines[-1]["result"], "pass")

    def test_option_block_on_a_floppy_and_what_follows_the_verdict(self):
        # Halt (the default): the verdict stays on the screen, with nokeys
        # as the result code, which no key takes away (the screen under it:
        # test_result_code); the floppy start applied the block's test list
        # and range.  nokeys: Escape does not reboot (QEMU would end:
        # -no-reboot).
        image = floppy_with(self, self.dir, "log passes=1 tests=2 upper=12m nokeys")
        with Machine(memory=32, image=image, timeout=300) as m:
            m.wait_serial('{"ev":"start"', timeout=120)
            m.send_key("esc")
            m.wait_serial('{"ev":"verdict"', timeout=120)
            m.wait_for("Result: pass", timeout=20)
            m.send_key("esc")
            time.sleep(1)
            self.assertTrue(m.alive())
            self.assertIn("Result: pass", "\n".join(m.screen()), m.report())
            lines = events(m.serial_text())
        self.assertEqual(lines[0]["options"], "log passes=1 tests=2 upper=12m nokeys")
        self.assertEqual({e["test"] for e in lines if e["ev"] == "test"}, {2})
        self.assertEqual(lines[-1], {"ev": "verdict", "result": "pass", "errors": 0, "passes": 1,
                                     "seconds": lines[-1]["seconds"]})
        # Off through ACPI, and a reboot: QEMU says which (-no-shutdown keeps
        # it alive to tell).
        for onpass, reason in (("off", "guest-shutdown"), ("reboot", "guest-reset")):
            image = floppy_with(self, self.dir, "log passes=1 tests=2 upper=8m onpass=" + onpass)
            with Machine(memory=32, image=image, timeout=300, extra_args=["-no-shutdown"]) as m:
                m.wait_serial('{"ev":"verdict"', timeout=120)
                m.wait_until(lambda: m.command("query-status")["status"] == "shutdown", 30,
                             "the machine to go " + onpass)
                shutdowns = [e for e in m.events if e["event"] == "SHUTDOWN"]
            self.assertEqual(shutdowns[0]["data"]["reason"], reason, onpass)


if __name__ == "__main__":
    unittest.main()
