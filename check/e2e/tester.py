"""Reading and steering the running tester from outside, through guest RAM.

The tester keeps all its state in `variables` inside its image, which runs at
0x2000 and, while the first 640 KB are tested, at 0x200000.  A field is
written into both copies: the idle copy is overwritten by the next move
anyway, so the write reaches whichever copy runs.
"""
import struct

from image_syms import image_syms

LOW, HIGH = 0x2000, 0x200000
FIELDS = {"cur_test": 0, "pass_count": 4, "err_line": 16, "err_count": 20,
          "sel_test": 32, "lower_limit": 700, "upper_limit": 704, "err_mode": 720}


class Tester:
    def __init__(self, machine):
        self.m = machine
        self.syms = image_syms()

    def _addrs(self, sym, off=0):
        return [base + self.syms[sym] + off for base in (LOW, HIGH)]

    def read(self, field, base=LOW):
        return struct.unpack("<i", self.m.pmem(base + self.syms["variables"] + FIELDS[field], 4))[0]

    def write(self, field, value):
        for a in self._addrs("variables", FIELDS[field]):
            self.m.write_phys(a, struct.pack("<I", value & 0xFFFFFFFF))

    def select_test(self, row):
        """What the menu does for a test selection: set it and bail."""
        self.write("sel_test", row)
        self.write("cur_test", -1)
        self.write("pass_count", -1)
        for a in self._addrs("bail"):
            self.m.write_phys(a, struct.pack("<I", 1))

    def error_lines(self):
        """The error lines of rows 14 to 23 as (page, offset, good, bad, bits, count)."""
        out = []
        for row in self.m.screen()[14:24]:
            try:
                out.append((int(row[11:19], 16), int(row[19:22], 16), int(row[36:44], 16),
                            int(row[46:54], 16), int(row[56:64], 16), int(row[66:71])))
            except ValueError:
                continue
        return out
