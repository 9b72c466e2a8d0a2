"""The font converter: glyphs found through each code page 437 byte's
character, a font's own glyph before another's stand-in, both font
versions, and the bytes without a glyph named."""
import gzip
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = Path(__file__).resolve().parents[2] / "tools" / "psf_to_font.py"


def psf2(glyphs, table):
    """A version 2 font of 8x16 glyphs; table[i] lists glyph i's characters,
    its own first."""
    head = struct.pack("<8I", 0x864AB572, 0, 32, 1, len(glyphs), 16, 16, 8)
    uni = b"".join("".join(chars).encode() + b"\xff" for chars in table)
    return head + b"".join(glyphs) + uni


def psf1(glyphs, table):
    head = bytes([0x36, 0x04, 0x02, 16])
    uni = b"".join(struct.pack("<%dH" % (len(c) + 1), *[ord(x) for x in c], 0xFFFF) for c in table)
    return head + b"".join(glyphs) + bytes(16 * (256 - len(glyphs))) + uni + \
        b"\xff\xff" * (256 - len(table))


def glyph(n):
    return bytes([n] * 16)


def convert(*fonts):
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i, data in enumerate(fonts):
            p = Path(d) / ("f%d.psf.gz" % i)
            p.write_bytes(gzip.compress(data))
            paths.append(str(p))
        r = subprocess.run([sys.executable, str(TOOL)] + paths, capture_output=True, text=True,
                           check=True)
    rows = {}
    for line in r.stdout.splitlines():
        if line.rstrip().endswith(tuple("  // %02X" % b for b in range(256))):
            rows[int(line.rsplit("// ", 1)[1], 16)] = int(line.split("{")[1][:4], 16)
    return rows, r.stderr


class Converter(unittest.TestCase):
    def test_lookup_through_code_page_437(self):
        # The first font has a single-line corner that stands in for the
        # double one; the second has the double one as its own.
        first = psf2([glyph(1), glyph(2), glyph(3), glyph(4)],
                     [[" "], ["A"], ["┌", "╔"], ["☺"]])
        second = psf2([glyph(9), glyph(7)], [["╔"], ["A"]])
        rows, missing = convert(first, second)
        self.assertEqual(len(rows), 256)
        expect = {0x00: 1, 0x20: 1, 0x41: 2, 0xDA: 3, 0xC9: 9, 0x01: 4, 0x42: 0}
        for b, first_row in expect.items():
            self.assertEqual(rows[b], first_row, "byte %02X" % b)
        self.assertIn(" 42 ", missing)
        self.assertNotIn(" 41 ", missing)

    def test_version_1_fonts(self):
        rows, _ = convert(psf1([glyph(5), glyph(6)], [[" "], ["é", "e"]]))
        self.assertEqual(rows[0x82], 6)  # é
        self.assertEqual(rows[ord("e")], 6)  # a stand-in, nothing better
        self.assertEqual(rows[0x20], 5)


if __name__ == "__main__":
    unittest.main()
