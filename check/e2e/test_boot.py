"""The floppy boots, the image enters itself again in place and after copies,
and exceptions reach the handler."""
import struct
import unittest

from harness import Machine, build_dir, image_path
from image_syms import image_syms

LOW = 0x2000


class Boot(unittest.TestCase):
    def test_floppy_boots_and_moves_to_the_low_address(self):
        with Machine(memory=32) as m:
            m.wait_for("Booted at 00010000", timeout=60)
            m.wait_for("Running at 00002000", timeout=60)
            m.wait_for("Pointers ok", timeout=30, row=4)

    def test_720k_floppy_boots(self):
        with Machine(image=build_dir() / "sievetron-720k.img", memory=32) as m:
            m.wait_for("Running at 00002000", timeout=60)
            m.wait_for("Pointers ok", timeout=30, row=4)

    def test_pointer_tables_follow_every_copy(self):
        syms = image_syms()
        with Machine(memory=32) as m:
            m.wait_for("Running at 00002000", timeout=60)

            def counter(label):
                row = next(r for r in m.screen() if label in r)
                return int(row.split(label)[1].split()[0])

            # Several round trips to 2 MB and back, each with re-entries in
            # place between them.
            first = counter("Moves")
            m.wait_until(lambda: counter("Moves") >= first + 4, 120, "four more moves")
            self.assertIn("Pointers ok", m.screen()[4])
            # The screen was blanked once: the boot line is still there.
            self.assertIn("Booted at 00010000", m.screen()[1])

            # From outside, while the image runs low: the page-directory
            # pointers and the test titles hold 0x2000-based addresses.
            m.wait_for("Running at 00002000", timeout=60)
            m.command("stop")
            running = m.pmem(0xB8000 + 160 * 2, 160)[::2].decode("latin1")
            self.assertIn("Running at 00002000", running)
            pdp = struct.unpack("<8I", m.pmem(LOW + syms["pdp"], 32))
            for n in range(4):
                self.assertEqual(pdp[2 * n], LOW + syms["pd%d" % n] + 1, "pdp entry %d" % n)
                self.assertEqual(pdp[2 * n + 1], 0)
            rows = m.pmem(LOW + syms["tseq"], 16 * 12)
            for i in range(11):
                title = struct.unpack_from("<I", rows, 16 * i + 12)[0]
                self.assertGreaterEqual(title, LOW)
                text = m.pmem(title, 38).decode("latin1")
                self.assertTrue(text.startswith("["), "title %d reads %r" % (i, text))
            m.command("cont")

    def test_exception_reaches_the_handler(self):
        with Machine(memory=32, gdb=True) as m:
            m.wait_for("Running at 00002000", timeout=60)
            m.raise_exception(0x1000)
            m.wait_for("Unexpected Interrupt - Halting", timeout=20, row=12)
            m.wait_for(" Type:   Inv_Op", timeout=5, row=14)
            m.wait_for("   PC: 00001000", timeout=5, row=15)

    def test_nmi_resumes(self):
        with Machine(memory=32) as m:
            m.wait_for("Running at 00002000", timeout=60)
            m.command("inject-nmi")
            row = next(r for r in m.screen() if "Entries" in r)
            before = int(row.split("Entries")[1].split()[0])
            m.wait_until(lambda: int(next(r for r in m.screen() if "Entries" in r)
                                     .split("Entries")[1].split()[0]) > before + 10,
                         30, "entries going on after the NMI")
            self.assertNotIn("Unexpected Interrupt", "".join(m.screen()))


if __name__ == "__main__":
    unittest.main()
