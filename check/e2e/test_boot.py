"""The floppy boots into the tester, start-up runs once at the low address,
the image enters itself again in place and after copies with its stored
addresses right, and exceptions reach the handler."""
import struct
import unittest

from harness import Machine, build_dir
from image_syms import image_syms

LOW, HIGH = 0x2000, 0x200000
BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77


def booted(m, timeout=90):
    m.wait_for(BANNER, timeout=timeout, row=0)
    m.wait_for(RULE, timeout=60, row=11)


def test_number(m):
    return m.screen()[2][36:38].strip()


class Boot(unittest.TestCase):
    def test_floppy_boots_and_start_up_runs_once(self):
        with Machine(memory=32, gdb=True) as m:
            booted(m)
            # A mark where the tester never writes: a second start-up or a
            # second blanking of the screen would wipe it.
            m.debug_write(0xB8000 + 2 * (80 * 13 + 79), b"#")
            m.wait_until(lambda: test_number(m) in ("2", "3"), 180, "tests 0 and 1 over all windows")
            self.assertEqual(m.screen()[13][79], "#")
            self.assertIn(BANNER, m.screen()[0])

    def test_720k_floppy_boots(self):
        with Machine(image=build_dir() / "sievetron-720k.img", memory=32) as m:
            booted(m)

    def test_stored_addresses_follow_every_copy(self):
        syms = image_syms()
        with Machine(memory=32) as m:
            booted(m)
            # Test 0 runs window 1 from the high copy; once test 1 runs, the
            # image has been to 2 MB and back at least once.
            m.wait_until(lambda: test_number(m) not in ("", "0"), 120, "test 0 done")
            m.command("stop")
            for base in (LOW, HIGH):
                pdp = struct.unpack("<8I", m.pmem(base + syms["pdp"], 32))
                for n in range(4):
                    self.assertEqual(pdp[2 * n], base + syms["pd%d" % n] + 1,
                                     "pdp entry %d of the copy at %#x" % (n, base))
                    self.assertEqual(pdp[2 * n + 1], 0)
                rows = m.pmem(base + syms["tseq"], 16 * 12)
                for i in range(11):
                    title = struct.unpack_from("<I", rows, 16 * i + 12)[0]
                    self.assertEqual(m.pmem(title, 1), b"[", "title %d of the copy at %#x" % (i, base))
            m.command("cont")

    def test_exception_reaches_the_handler(self):
        with Machine(memory=32, gdb=True) as m:
            booted(m)
            m.raise_exception(0x1000)
            m.wait_for("Unexpected Interrupt - Halting", timeout=20, row=12)
            m.wait_for(" Type:   Inv_Op", timeout=5, row=14)
            m.wait_for("   PC: 00001000", timeout=5, row=15)


if __name__ == "__main__":
    unittest.main()
