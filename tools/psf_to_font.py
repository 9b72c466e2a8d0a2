#!/usr/bin/env python3
"""Writes console/font8x16.cpp, the framebuffer screen's font, from 8x16 PC
screen fonts (PSF version 1 or 2, gzipped or not) with Unicode tables.

The screen's cells hold code page 437 bytes; each of the 256 is looked up
through the Unicode character that code page gives it, in the fonts in the
order given.  A font's table may also name a character it only stands in
for (a single line for a double one): a glyph whose first character it is
wins over such a stand-in in an earlier font.  A byte no font has a glyph
for is drawn blank, and the converter names it.

    cd /usr/share/consolefonts && tools/psf_to_font.py Uni2-VGA16.psf.gz \
        CyrKoi-VGA16.psf.gz Lat38-VGA16.psf.gz Greek-VGA16.psf.gz \
        Hebrew-VGA16.psf.gz > console/font8x16.cpp

These are Debian's console-setup-linux fonts made from u_vga16.bdf; its
notice is copied into the output.
"""
import gzip
import struct
import sys

# Code page 437 as the text adapter draws it: Python's codec makes control
# characters of 0x00-0x1F and 0x7F, the adapter shows glyphs there.
CP437_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437 = [CP437_LOW[b] if b < 0x20 else "⌂" if b == 0x7F else bytes([b]).decode("cp437")
         for b in range(256)]

NOTICE = """\
// The glyphs are those of u_vga16 (Debian's console-setup, Uni2-VGA16):
//
// Copyright (c) 2000, 2001 by Dmitry Bolkhovityanov.  All Rights Reserved.
//
// Permission is hereby granted, free of charge, to any person obtaining a
// copy of this software and associated documentation files (the
// "Software"), to deal in the Software without restriction, including
// without limitation the rights to use, copy, modify, merge, publish,
// distribute, sublicense, and/or sell copies of the Software, and to permit
// persons to whom the Software is furnished to do so, subject to the
// following conditions:
//
// The above copyright notice and this permission notice shall be included
// in all copies or substantial portions of the Software.
//
// THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
// IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
// FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.  IN NO EVENT SHALL
// THE XFREE86 PROJECT BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY,
// WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF
// OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
// SOFTWARE.
//
// Except as contained in this notice, the name of Dmitry Bolkhovityanov
// shall not be used in advertising or otherwise to promote the sale, use or
// other dealings in this Software without prior written authorization from
// Dmitry Bolkhovityanov.
"""


def read_psf(data):
    """(glyphs, {character: (glyph index, whether it is the glyph's first
    character)}) of an 8x16 font."""
    if data[:2] == b"\x36\x04":  # version 1
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        width, size, at, has_table = 8, height, 4, bool(mode & 2)
    elif data[:4] == b"\x72\xb5\x4a\x86":
        _, at, flags, count, size, height, width = struct.unpack_from("<7I", data, 4)
        has_table = bool(flags & 1)
    else:
        raise SystemExit("not a PC screen font")
    if (width, height) != (8, 16) or size != 16:
        raise SystemExit("the font is %dx%d, not 8x16" % (width, height))
    glyphs = [data[at + i * size:at + (i + 1) * size] for i in range(count)]
    table = {}
    if has_table:
        rest = data[at + count * size:]
        if data[:2] == b"\x36\x04":
            words = struct.unpack("<%dH" % (len(rest) // 2), rest[:len(rest) // 2 * 2])
            glyph = 0
            for w in words:
                if w == 0xFFFF:
                    glyph += 1
                elif w != 0xFFFE:
                    table.setdefault(chr(w), (glyph, not any(v[0] == glyph for v in table.values())))
        else:
            for glyph, entry in enumerate(rest.split(b"\xff")[:count]):
                # Sequences (after 0xFE) name combinations: only the single
                # characters before them count.
                for i, ch in enumerate(entry.split(b"\xfe")[0].decode("utf-8", "replace")):
                    table.setdefault(ch, (glyph, i == 0))
    return glyphs, table


def main():
    if sys.argv[1:2] in (["-h"], ["--help"]):
        sys.stdout.write(__doc__)
        return 0
    if not sys.argv[1:]:
        sys.stderr.write(__doc__)
        return 2
    fonts = []
    for path in sys.argv[1:]:
        raw = open(path, "rb").read()
        if raw[:2] == b"\x1f\x8b":
            raw = gzip.decompress(raw)
        fonts.append(read_psf(raw))

    def lookup(ch):
        found = [(glyphs[t[ch][0]], t[ch][1]) for glyphs, t in fonts if ch in t]
        own = [g for g, first in found if first]
        return own[0] if own else found[0][0] if found else None
    out = ["// The framebuffer screen's 8x16 font: a glyph for each of the 256 code",
           "// page 437 characters, top row first, the leftmost pixel in bit 7.",
           "// Written by tools/psf_to_font.py; do not edit.", "//", NOTICE.rstrip("\n"),
           '#include "console/font8x16.h"', "", "// clang-format off",
           "const uint8_t font8x16[256][16] = {"]
    missing = []
    for b, ch in enumerate(CP437):
        rows = lookup(" " if b == 0 else ch)
        if rows is None:
            missing.append(b)
            rows = bytes(16)
        out.append("    {%s},  // %02X" % (", ".join("0x%02x" % r for r in rows), b))
    out += ["};", "// clang-format on", ""]
    sys.stdout.write("\n".join(out))
    if missing:
        sys.stderr.write("no glyph for %s\n" % " ".join("%02X" % b for b in missing))
    return 0


if __name__ == "__main__":
    sys.exit(main())
