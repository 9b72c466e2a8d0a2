"""Memory above 64 GB on a 70 GB guest whose RAM is a sparse file on disk
(QEMU's pc machine puts 3 GB below 4 GB and the other 67 above: RAM ends at
71 GB).  A processor of 40 physical address bits reaches all of it: limits
of a few megabytes at 65 GB and at the very top are taken, and a stuck bit in
each is found at its exact address.  A processor without CPUID's address
width leaf has PAE's 36 bits: the start-up screen says that the 7 GB above
64 GB cannot be tested, and the limits stop at 64 GB."""
import unittest

import boot_media
from harness import Machine
from headless import DEBUG_EXIT, EXIT_FAIL, HEADLESS, events, log_lines, wait_exit
from image_syms import rows_running

ONES_AND_ZEROS = rows_running("run_movinv_ones")[0]
GB, MB = 1 << 30, 1 << 20
TOP = 71 * GB
BIT = 9
# The stuck word, and the limits of the run around it (4 MB).
CASES = {
    "65G": (65 * GB + 0x123450, 65 * GB, 65 * GB + 4 * MB),
    "top": (TOP - 0x40, TOP - 4 * MB, TOP),
}


def line(words):
    return "%s tests=%d %s" % (HEADLESS, ONES_AND_ZEROS, words)


def limits(lo, hi):
    return "lower=%dm upper=%dm" % (lo // MB, hi // MB)


def hex16(n):
    return "0x%016x" % n


class Above64G(unittest.TestCase):
    def test_stuck_bits_above_64g_at_their_addresses(self):
        machines = {
            name: Machine(memory="70G", cpu="qemu64", qemu="qemu-system-x86_64",
                          ram_file="sparse", paused=True, extra_args=DEBUG_EXIT, timeout=300,
                          boot=boot_media.kernel(line(limits(lo, hi))))
            for name, (_, lo, hi) in CASES.items()}
        try:
            for name, m in machines.items():
                m.start()
                m.stick_bit(CASES[name][0], BIT, 1)
                m.cont()
            codes = wait_exit(self, machines, 240)
            logs = {name: m.serial_text() for name, m in machines.items()}
        finally:
            for m in machines.values():
                m.close()
        for name, (addr, lo, hi) in CASES.items():
            self.assertEqual(codes[name], EXIT_FAIL, name + "\n" + logs[name][-3000:])
            lines = events(logs[name])
            self.assertEqual(lines[0]["tested"], [hex16(lo), hex16(hi)], name)
            errors = [e for e in lines if e["ev"] == "error"]
            self.assertTrue(errors, name)
            self.assertEqual({e["addr"] for e in errors}, {hex16(addr)}, name)
            self.assertEqual({e["bits"] for e in errors}, {"0x%08x" % (1 << BIT)}, name)

    def test_ram_beyond_the_processors_reach_is_named(self):
        # No leaf 0x80000008: 36 bits, the limits end at 64 GB.
        with Machine(memory="70G", cpu="qemu32,+pae", ram_file="sparse", timeout=180,
                     boot=boot_media.kernel("console=ttyS0,115200 log lower=63g upper=70g")) as m:
            s = m.wait_until(lambda: (lambda s: "cannot be tested" in s[6] and s)(m.screen()),
                             120, "the note on what lies beyond the reach")
            self.assertEqual(s[6][:35], "Above   64G: 7168M cannot be tested", m.report(s))
            self.assertEqual(s[4][:15], "Memory  :   70G", m.report(s))
            m.wait_serial('"ev":"test"', timeout=60)
            # The start line alone: the line after it may be arriving still.
            start = events(log_lines(m.serial_text())[0])[0]
            self.assertEqual(start["tested"], [hex16(63 * GB), hex16(64 * GB)], m.report(s))


if __name__ == "__main__":
    unittest.main()
