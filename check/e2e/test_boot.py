"""The floppy boots into the tester, start-up runs once at the low address,
the image enters itself again in place and after copies with its stored
addresses right, and exceptions reach the handler."""
import struct
import unittest

from harness import Machine, build_dir
from image_syms import image_syms, layout, test_rows

LOW, HIGH = 0x2000, 0x200000
BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77


def booted(m, timeout=90):
    m.wait_for(BANNER, timeout=timeout, row=0)
    m.wait_for(RULE, timeout=60, row=11)


def test_number(m):
    return m.screen()[2][36:38].strip()


class Boot(unittest.TestCase):
    def test_start_up_runs_once_and_units_enter_in_place_and_after_copies(self):
        syms = image_syms()
        with Machine(memory=32, gdb=True) as m:
            booted(m)
            entry_low, entry_high = LOW, HIGH
            init = LOW + syms["init"]
            unit_high = HIGH + syms["do_test"]
            checked = []

            def at_hit(addr, packet):
                # A unit at 2 MB, after the entry's adjustment: that copy's
                # stored addresses must be its own.
                if addr != unit_high or checked:
                    return
                raw = bytes.fromhex(packet("m%x,20" % (HIGH + syms["pdp"])))
                pdp = struct.unpack("<8I", raw)
                row = layout()["test_row"]
                title = struct.unpack("<I", bytes.fromhex(packet("m%x,4" % (HIGH + syms["tseq"] + row["title"]))))[0]
                checked.append((pdp, title, bytes.fromhex(packet("m%x,1" % title))))

            hits = m.breakpoint_hits([entry_low, entry_high, init, unit_high], 60, at_hit)
            self.assertEqual(hits[init], 0, "start-up ran again")
            self.assertGreater(hits[entry_low], 30, hits)  # every window a unit
            self.assertGreater(hits[entry_high], 0, hits)  # window 1 from 2 MB
            self.assertTrue(checked)
            pdp, title, text = checked[0]
            for n in range(4):
                self.assertEqual(pdp[2 * n], HIGH + syms["pd%d" % n] + 1, "pdp entry %d" % n)
            self.assertGreater(title, HIGH)
            self.assertEqual(text, b"[")
            self.assertIn(BANNER, m.screen()[0])

    def test_720k_floppy_boots(self):
        with Machine(image=build_dir() / "sievetron-720k.img", memory=32) as m:
            booted(m)

    def test_stored_addresses_of_the_low_copy(self):
        syms = image_syms()
        with Machine(memory=32) as m:
            booted(m)
            m.wait_until(lambda: test_number(m) not in ("", "0", "1"), 120, "tests 0 and 1 done")
            m.command("stop")
            pdp = struct.unpack("<8I", m.pmem(LOW + syms["pdp"], 32))
            for n in range(4):
                self.assertEqual(pdp[2 * n], LOW + syms["pd%d" % n] + 1, "pdp entry %d" % n)
                self.assertEqual(pdp[2 * n + 1], 0)
            row, n = layout()["test_row"], len(test_rows())
            rows = m.pmem(LOW + syms["tseq"], row["size"] * (n + 1))
            for i in range(n):
                title = struct.unpack_from("<I", rows, row["size"] * i + row["title"])[0]
                self.assertEqual(m.pmem(title, 1), b"[", "title %d" % i)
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
