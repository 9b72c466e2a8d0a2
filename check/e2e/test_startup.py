"""The start-up screen after a boot: banner, colours, labels at their places,
the status line in its starting state, and the processor line for several
CPU models."""
import os
import re
import struct
import time
import unittest

from harness import Machine
from image_syms import image_syms, layout

BANNER = "      Sievetron+ v1.50      "
HEADINGS = " WallTime   Cached  RsvdMem   MemMap   Cache  ECC  Test  Pass  Errors ECC Errs"
UNDERLINE = " ---------  ------  -------  --------  -----  ---  ----  ----  ------ --------"
# The clock after the name: tenths of a megahertz below 1000 MHz, whole
# megahertz above.
CLOCK = r"( [0-9 ]{3}\.[0-9]MHz|[0-9 ]{4}[0-9] Mhz)"


def booted(m):
    """Waits for init to finish: the rule on row 11 is among its last texts."""
    m.wait_for(BANNER, timeout=90, row=0)
    m.wait_for(" " + "-" * 77, timeout=60, row=11)
    return m.screen()


class StartupScreen(unittest.TestCase):
    def test_layout_and_colours(self):
        with Machine(memory=32) as m:
            s = booted(m)
            report = "\n" + "\n".join("%2d|%s|" % (r, l) for r, l in enumerate(s))
            self.assertEqual(s[0][:28], BANNER, report)
            for r in range(5):
                self.assertEqual(s[r][28:30], "| ", report)
            # The labels; the progress fields in them belong to the tests.
            self.assertRegex(s[0][30:38], r"^Pass[ 0-9]{3}%$", report)
            self.assertRegex(s[1][30:38], r"^Test[ 0-9]{3}%$", report)
            self.assertEqual(s[2][30:36], "Test #", report)
            self.assertEqual(s[3][30:39], "Testing: ", report)
            self.assertEqual(s[4][30:39], "Pattern: ", report)
            self.assertEqual(s[2][:9], "L1 Cache:", report)
            self.assertEqual(s[3][:9], "L2 Cache:", report)
            self.assertRegex(s[4][:15], r"^Memory  : [ 0-9]{4}[KMGT]$", report)
            self.assertEqual(s[5][:10], "Chipset : ", report)
            self.assertEqual(s[8], HEADINGS + "  ", report)
            self.assertEqual(s[9], UNDERLINE + "  ", report)
            self.assertEqual(s[11][:78], " " + "-" * 77, report)
            # The status line: QEMU's processors have a time-stamp counter,
            # so elapsed time and the cached amount are there.
            self.assertEqual(s[10][4] + s[10][7], "::", report)
            self.assertRegex(s[10][13:18], r"^[ 0-9]{4}[KMGT]$", report)
            self.assertEqual(s[10][51:55], " Std", report)
            self.assertRegex(s[10][56:61], r"^ *[0-9]+$", report)
            self.assertEqual(s[10][63:69], "     0", report)

            a = m.attrs()
            self.assertEqual(a[0][0], 0xA4)
            self.assertEqual(a[0][15], 0xA4)
            self.assertEqual({a[0][c] for c in range(28) if c not in (0, 15)}, {0x20})
            self.assertEqual({a[0][c] for c in range(28, 80)}, {0x17})
            for r in range(1, 24):
                self.assertEqual(set(a[r]) - {0x17}, set(), "colours of row %d" % r)
            self.assertEqual(set(a[24]), {0x71})

    def test_processor_line(self):
        # QEMU's models: name, then the clock straight after it.
        models = [
            ("qemu32", "Pentium II"),
            ("pentium", "Pentium-MMX"),
            ("pentium3", "Pentium III"),
            ("athlon", "AMD Athlon (0.18)"),
        ]
        for cpu, name in models:
            with self.subTest(cpu=cpu), Machine(memory=32, cpu=cpu) as m:
                s = booted(m)
                self.assertRegex(s[1][:28], "^" + re.escape(name) + CLOCK + " *$",
                                 "\n".join(s))
                # The caches are known and measured on these models.
                self.assertRegex(s[2][:25], r"^L1 Cache: [ 0-9]{4}K[ 0-9]{6}MB/s$", s[2])
                self.assertRegex(s[4][15:25], r"^[ 0-9]{6}MB/s$", s[4])

    def test_clock_keeps_time(self):
        # Under emulation the guest's time-stamp counter runs at the host's
        # rate and its timer follows the host's clock, so a right
        # calibration shows as elapsed time that keeps pace with the host.
        syms = image_syms()
        with Machine(memory=32, gdb=True) as m:
            s = booted(m)
            got = {}

            def at_hit(addr, packet):
                raw = bytes.fromhex(packet("m%x,4" % (0x2000 + syms["variables"] + layout()["variables"]["clocks_per_ms"])))
                got.setdefault("clocks_per_ms", struct.unpack("<I", raw)[0])

            m.breakpoint_hits([0x2000 + syms["do_test"]], 5, at_hit)
            khz = got["clocks_per_ms"]
            shown = re.search(r"([0-9]+) Mhz|([0-9]+\.[0-9])MHz", s[1][:28])
            mhz = float(shown.group(1) or shown.group(2))
            self.assertLess(abs(mhz * 1000 - khz), khz * 0.01, "clock shown %s, calibrated %d kHz" % (mhz, khz))

            def seconds():
                h, mm, ss = m.screen()[10][:10].strip().split(":")
                return 3600 * int(h) + 60 * int(mm) + int(ss)

            def edge():
                # The moment the seconds change, against the host's clock.
                first = seconds()
                m.wait_until(lambda: seconds() != first, 30, "the elapsed time to advance", poll=0.02)
                return seconds(), time.monotonic()

            def closest_edge(n=4):
                # The screen's seconds change at the tester's next tick after
                # the clock's, which a loaded host's emulation may space out
                # by more than a second; of a few edges in a row, the one
                # seen soonest after its second began is nearest the clock.
                return min((edge() for _ in range(n)), key=lambda e: e[1] - e[0])

            t0, w0 = closest_edge()
            time.sleep(25)
            t1, w1 = closest_edge()
            self.assertAlmostEqual(t1 - t0, w1 - w0, delta=1.5, msg="elapsed time against the host's")

    def test_486_is_named_and_not_measured(self):
        with Machine(memory=32, cpu="486") as m:
            s = booted(m)
            self.assertEqual(s[1][:28], "Intel 486DX4".ljust(28), "\n".join(s))
            self.assertEqual(s[2][:18], "L1 Cache: Unknown ")
            self.assertEqual(s[10][:20], " " * 20, "no elapsed time without a counter")


if __name__ == "__main__":
    unittest.main()
