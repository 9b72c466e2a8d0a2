"""The framebuffer screen seen from outside: QMP screendump's picture, an
independent drawing of the tester's cells in the tester's font to compare it
with, and a framebuffer handed to a floppy start for machines without a UEFI
firmware at hand."""
import re
import struct
from pathlib import Path

from harness import build_dir, repo_root

GLYPH_W, GLYPH_H = 8, 16
AREA_W, AREA_H = 80 * GLYPH_W, 25 * GLYPH_H
# The text adapter's 16 colours.
PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
           (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
           (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
KB_BGRX = 1
# QEMU's standard VGA: its linear framebuffer where the PC BIOS puts its
# memory BAR, and the Bochs display interface that sets a mode from outside.
STD_VGA_LFB = 0xFD000000
DISPI_INDEX, DISPI_DATA = 0x1CE, 0x1CF
DISPI_XRES, DISPI_YRES, DISPI_BPP, DISPI_ENABLE, DISPI_VIRT_WIDTH = 1, 2, 3, 4, 6
DISPI_ON_LFB_KEEP = 0x01 | 0x40 | 0x80  # enabled, linear, memory kept


def font():
    """The 256 glyphs of console/font8x16.cpp, 16 row bytes each."""
    text = (repo_root() / "console" / "font8x16.cpp").read_text()
    rows = re.findall(r"^\s*\{((?:0x[0-9a-f]{2}, ){15}0x[0-9a-f]{2})\},", text, re.M)
    assert len(rows) == 256, "font table has %d glyphs" % len(rows)
    return [bytes(int(b, 16) for b in r.split(", ")) for r in rows]


def read_ppm(path):
    """(width, height, rgb bytes) of a binary PPM (P6, maxval 255)."""
    data = Path(path).read_bytes()
    fields, at = [], 2
    assert data[:2] == b"P6", "not a binary PPM"
    while len(fields) < 3:
        m = re.compile(rb"\s*(#[^\n]*\n\s*)*(\d+)").match(data, at)
        fields.append(int(m.group(2)))
        at = m.end()
    w, h, maxval = fields
    assert maxval == 255
    at += 1  # one whitespace byte ends the header
    return w, h, data[at:at + 3 * w * h]


def render_row(cells, row, glyphs):
    """The 16 pixel lines of one text row as rgb bytes, 640 pixels each."""
    lines = [bytearray() for _ in range(GLYPH_H)]
    for col in range(80):
        ch, attr = cells[2 * (80 * row + col)], cells[2 * (80 * row + col) + 1]
        fg, bg = bytes(PALETTE[attr & 15]), bytes(PALETTE[(attr >> 4) & 7])
        for y in range(GLYPH_H):
            bits = glyphs[ch][y]
            for x in range(GLYPH_W):
                lines[y] += fg if bits & (0x80 >> x) else bg
    return [bytes(l) for l in lines]


def picture_row(picture, row):
    """The same 16 pixel lines cut out of a screendump, the text area
    centred as the tester centres it."""
    w, h, rgb = picture
    left, top = (w - AREA_W) // 2, (h - AREA_H) // 2
    return [rgb[3 * ((top + GLYPH_H * row + y) * w + left):][:3 * AREA_W] for y in range(GLYPH_H)]


def border_black(picture):
    """Whether everything outside the text area is black (a sample of it)."""
    w, h, rgb = picture
    left, top = (w - AREA_W) // 2, (h - AREA_H) // 2
    points = [(x, y) for y in range(0, h, 7) for x in range(0, w, 13)
              if not (left <= x < left + AREA_W and top <= y < top + AREA_H)]
    return all(rgb[3 * (y * w + x):3 * (y * w + x) + 3] == b"\0\0\0" for x, y in points)


def floppy_with_framebuffer(dest, width, height, base=STD_VGA_LFB):
    """A copy of the floppy image whose hand-over record names a 32-bit BGRX
    framebuffer: the tester then keeps its cells in its image and draws
    them, as after a UEFI start."""
    from image_syms import image_syms, layout
    img = bytearray((build_dir() / "sievetron.img").read_bytes())
    image = (build_dir() / "image.bin").read_bytes()
    at = img.find(image[:512])
    assert at > 0, "the image is not in the floppy image"
    fb = at + image_syms()["boot_info"] + layout()["boot_info"]["fb"]
    img[fb:fb + 24] = struct.pack("<6I", base, 0, width * 4, width, height, KB_BGRX)
    Path(dest).write_bytes(img)
    return dest


def set_mode(m, width, height):
    """Switches QEMU's standard VGA to a linear 32-bit mode from outside,
    keeping what the framebuffer holds."""
    for index, value in ((DISPI_ENABLE, 0), (DISPI_XRES, width), (DISPI_YRES, height),
                         (DISPI_BPP, 32), (DISPI_VIRT_WIDTH, width),
                         (DISPI_ENABLE, DISPI_ON_LFB_KEEP)):
        m.hmp("o /h 0x%x 0x%x" % (DISPI_INDEX, index))
        m.hmp("o /h 0x%x 0x%x" % (DISPI_DATA, value))


def decode_text(raw):
    return bytes(raw[0::2]).decode("latin-1")


def screendump(m):
    path = m.tmp / "screen.ppm"
    m.command("screendump", {"filename": str(path)})
    return read_ppm(path)


def shows_cells(m, rows, timeout=90):
    """Waits until the picture shows the cells of `rows` exactly, cells and
    picture taken with the machine stopped.  The tester draws from its key
    polls, at most every 200 ms, so a row lags its cells until the next
    poll after that: on a loaded host, seconds.  The machine runs a little
    longer between tries each time.  Returns the picture."""
    import time
    glyphs, bad = font(), rows
    deadline, pause = time.monotonic() + timeout, 0.3
    while True:
        m.command("stop")
        try:
            cells, picture = m.screen_bytes(), screendump(m)
        finally:
            m.command("cont")
        bad = [r for r in rows if render_row(cells, r, glyphs) != picture_row(picture, r)]
        if not bad:
            return picture
        if time.monotonic() > deadline:
            raise AssertionError("rows %s of the picture are not the cells\n%s" % (bad, m.report()))
        time.sleep(pause)
        pause = min(2 * pause, 3.0)


def running_record(m, name, offset, n):
    """n bytes at `offset` in the record `name` of the copy that runs."""
    from image_syms import image_syms
    running = m.command("query-status")["running"]
    if running:
        m.command("stop")
    try:
        base = m.image_base()
        assert base is not None, "the tester is not running"
        return m.pmem(base + image_syms()[name] + offset, n)
    finally:
        if running:
            m.command("cont")


def framebuffer_and_map(m):
    """((base, bytes) of the framebuffer the tester draws on, the tested
    map as (first byte, end byte) pairs), from the running copy."""
    from image_syms import layout
    lay = layout()
    base_lo, base_hi, pitch, _, height, _ = struct.unpack(
        "<6I", running_record(m, "boot_info", lay["boot_info"]["fb"], 24))
    var = lay["variables"]
    count = struct.unpack("<i", running_record(m, "variables", var["memmap_count"], 4))[0]
    raw = running_record(m, "variables", var["memmap"], 8 * count)
    ranges = [tuple(p * 4096 for p in struct.unpack_from("<II", raw, 8 * i)) for i in range(count)]
    return (base_hi << 32 | base_lo, pitch * height), ranges
