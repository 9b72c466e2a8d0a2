"""The report's picture as a person sees it: the SVG rendered to PNG by
rsvg-convert and its pixels read back, for a 64 MB and a 256 MB machine on
one scale; what was tested, the holes, the bad pages and their addresses at
the places their addresses give; and what the start line tells of the
tested range."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

from test_report import SVG, load_tool, log, run

MB = 1 << 20
PAGE = 4096
AXIS_END = 256 * MB      # the fleet's top, 0xffe0000, in whole steps of the axis


def read_png(path):
    """An 8-bit RGB or RGBA, non-interlaced PNG as (width, height, pixel),
    pixel(x, y) giving (r, g, b, a)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    n = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * n
    rows, prev = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        for i in range(stride):
            a = line[i - n] if i >= n else 0
            b, c = prev[i], prev[i - n] if i >= n else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        prev = line

    def pixel(x, y):
        px = tuple(rows[y][x * n:x * n + n])
        return px if n == 4 else px + (255,)
    return width, height, pixel


def start(ranges, mem_kb, options):
    entries = ",".join('["0x%016x","0x%016x"]' % r for r in ranges)
    return ('{"ev":"start","version":"1.50","cpu":"QEMU","clock_mhz":2000,"l1_kb":64,'
            '"l2_kb":512,"mem_kb":%d,"map":[%s],"options":"%s"}' % (mem_kb, entries, options))


def error(addr):
    return ('{"ev":"error","addr":"0x%016x","expected":"0x00000000","actual":"0x00000100",'
            '"bits":"0x00000100","test":3,"pass":0,"count":1}' % addr)


VERDICT = '{"ev":"verdict","result":"fail","errors":%d,"passes":1,"seconds":60}'
# QEMU's maps of -m 64 and -m 256, the larger one with a 16 MB hole at 128 MB.
SMALL_MAP = [(0, 0x9fc00), (0x100000, 0x3fe0000)]
BIG_MAP = [(0, 0x9fc00), (0x100000, 0x8000000), (0x9000000, 0xffe0000)]
BIG_KB = (0x9f + 0x7f00 + 0x6fe0) * 4
# The small machine tested 16 MB to 32 MB only; two touching bad pages in it.
SMALL_BAD = [0x1800000, 0x1801000]
BIG_BAD = [0x3000000, 0xc000000]
SMALL = log(start(SMALL_MAP, 16384, "console=ttyS0,115200 log passes=1 lower=16m upper=32m"),
            *[error(a + 0x100) for a in SMALL_BAD], VERDICT % 2)
BIG = log(start(BIG_MAP, BIG_KB, "console=ttyS0,115200 log passes=1"),
          *[error(a) for a in BIG_BAD], VERDICT % 2)


def white(px):
    return px[3] == 255 and min(px[:3]) >= 245


def red(px):
    return px[3] == 255 and px[0] >= 160 and px[1] <= 80 and px[2] <= 80


def dark(px):
    return px[3] == 255 and max(px[:3]) <= 100


def solid_green(run):
    """Every pixel of the run one opaque, middling green."""
    r, g, b, a = run[0]
    return (a == 255 and g - r >= 40 and g - b >= 40 and g < 200
            and all(max(abs(p[i] - run[0][i]) for i in range(3)) <= 8 for p in run))


def hatched(run):
    """White and dark stripes, and no solid fill between them."""
    return sum(map(white, run)) >= 3 and sum(map(dark, run)) >= 3


def render(svg, png):
    # Not a skip: make test installs it, and a picture never looked at
    # would pass unseen.
    if not shutil.which("rsvg-convert"):
        raise RuntimeError("rsvg-convert missing: tools/need.sh test installs librsvg2-bin")
    subprocess.run(["rsvg-convert", "-o", png, svg], check=True, timeout=60)


class Rendered(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tool = load_tool()
        cls.dir = tempfile.TemporaryDirectory()
        paths = []
        for name, text in (("small", SMALL), ("big", BIG)):
            paths.append(os.path.join(cls.dir.name, name + ".log"))
            with open(paths[-1], "w") as f:
                f.write(text)
        svg, png = (os.path.join(cls.dir.name, "fleet." + e) for e in ("svg", "png"))
        code, out, err = run(["--svg", svg] + paths)
        assert (code, err) == (1, ""), (code, err)
        render(svg, png)
        cls.root = ET.parse(svg).getroot()
        cls.width, cls.height, pixel = read_png(png)
        cls.pixel = staticmethod(pixel)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def row(self, name):
        """The machine's group and its bar's top and height."""
        for g in self.root.iter(SVG + "g"):
            if g.get("class") == "machine" and name in [t.text for t in g.iter(SVG + "text")]:
                bar = [r for r in g.iter(SVG + "rect") if r.get("class") == "bar"][0]
                return g, round(float(bar.get("y"))), round(float(bar.get("height")))
        self.fail("no row for " + name)

    def x(self, addr):
        return int(self.tool.SVG_LABEL + addr * self.tool.SVG_BAR / AXIS_END)

    def across(self, x, y, half=12):
        return [self.pixel(i, y) for i in range(x - half, x + half)]

    def test_background_is_white(self):
        _, top, h = self.row("small")
        for x, y in ((0, 0), (self.width - 1, self.height - 1), (self.width - 1, 0),
                     (self.x(100 * MB), top + h // 2)):
            self.assertTrue(white(self.pixel(x, y)), (x, y, self.pixel(x, y)))

    def test_two_sizes_on_one_scale_with_the_tested_range_and_the_hole(self):
        cases = [
            # machine, address, what the bar shows there
            ("small", 8 * MB, hatched),     # below lower=16m
            ("small", 19 * MB, solid_green),
            ("small", 28 * MB, solid_green),
            ("small", 48 * MB, hatched),    # above upper=32m
            ("small", 110 * MB, "beyond"),  # past the machine's 64 MB
            ("big", 20 * MB, solid_green),
            ("big", 100 * MB, solid_green),
            ("big", 136 * MB, "hole"),
            ("big", 200 * MB, solid_green),
            ("big", 248 * MB, solid_green),
        ]
        for name, addr, kind in cases:
            with self.subTest(name=name, mb=addr // MB):
                _, top, h = self.row(name)
                x, mid = self.x(addr), top + h // 2
                if kind == "beyond":
                    self.assertTrue(all(map(white, self.across(x, mid))))
                elif kind == "hole":
                    # A thin line where the map has no RAM, white above it.
                    px = self.pixel(x, mid)
                    self.assertTrue(max(px[:3]) <= 160 and max(px[:3]) - min(px[:3]) <= 10, px)
                    self.assertTrue(white(self.pixel(x, top + 3)), self.pixel(x, top + 3))
                else:
                    # Away from the bad pages' marks and the range's ends.
                    run = self.across(x, mid, 12 if kind is hatched else 8)
                    self.assertTrue(kind(run), run)

    def test_bad_pages_stand_out_with_their_addresses(self):
        cases = [
            ("small", SMALL_BAD[0], ["0x1800000", "0x1801fff", "2 pages"]),
            ("small", SMALL_BAD[1], None),      # named by its neighbour's label
            ("big", BIG_BAD[0], ["0x3000000"]),
            ("big", BIG_BAD[1], ["0xc000000"]),
        ]
        for name, page, words in cases:
            with self.subTest(name=name, page=hex(page)):
                g, top, h = self.row(name)
                x = self.x(page)
                for y in (top - 2, top + h // 2, top + h + 1):
                    self.assertTrue(any(red(self.pixel(i, y)) for i in (x - 1, x, x + 1)),
                                    (y, self.pixel(x, y)))
                if words is None:
                    continue
                label = [t for t in g.iter(SVG + "text") if words[0] in t.text]
                self.assertEqual(len(label), 1)
                self.assertTrue(all(w in label[0].text for w in words), label[0].text)
                self.assertLessEqual(abs(float(label[0].get("x")) - x), 3)
                # Printed: text in the line above or below the mark, beside it.
                lines = [range(top - 20, top - 5), range(top + h + 6, top + h + 21)]
                inked = max(sum(dark(self.pixel(i, y)) for y in ys for i in range(x, x + 60))
                            for ys in lines)
                self.assertGreaterEqual(inked, 20)

    def test_sizes_are_the_ram_and_what_was_tested(self):
        for name, want in (("small", "RAM 63.4 MB, tested 16 MB"),
                           ("big", "RAM 239 MB, tested 239 MB")):
            with self.subTest(name=name):
                texts = [t.text for t in self.row(name)[0].iter(SVG + "text")]
                self.assertIn(want, texts)

    def test_legend_names_every_kind(self):
        texts = " ".join(t.text for t in self.root.iter(SVG + "text"))
        for words in ("tested", "not tested", "hole", "bad 4 KB page", "the log does not say"):
            self.assertIn(words, texts)


class TestedRange(unittest.TestCase):
    def test_from_the_start_lines_map_mem_kb_and_options(self):
        tool = load_tool()
        whole = (0x9f + 0x3ee0) * 4
        high = [(0x100000, 0xc0000000), (0x100000000, 0x140000000)]
        cases = [
            # map, mem_kb, options, the ranges drawn as tested (None: not known)
            (SMALL_MAP, whole, "log passes=1", SMALL_MAP),
            (SMALL_MAP, 16384, "lower=16m upper=32m", [(0x1000000, 0x2000000)]),
            (SMALL_MAP, 0x27e0 * 4, "lower=0x1800000", [(0x1800000, 0x3fe0000)]),
            (SMALL_MAP, 16384, "lower=16m lower=bad upper=8192p", [(0x1000000, 0x2000000)]),
            # Refused, as it holds no memory: the whole map is tested.
            (SMALL_MAP, whole, "lower=1m upper=1m", SMALL_MAP),
            (SMALL_MAP, whole, "lower=32m upper=16m", SMALL_MAP),
            (SMALL_MAP, whole, "upper=128g", SMALL_MAP),
            # Without PAE the tester stops at 4 GB.
            (high, 0xbff00 * 4, "log", [(0x100000, 0xc0000000)]),
            (high, (0xbff00 + 0x40000) * 4, "log", high),
            # Each range off page boundaries counts its own whole pages only.
            ([(0x800, 0x2000), (0x3000, 0x4800)], 8, "", [(0x800, 0x2000), (0x3000, 0x4800)]),
            # Where the count does not match, the log does not say where.
            (SMALL_MAP, 8192, "log", None),
            (SMALL_MAP, 16384, "lower=8m upper=32m", None),
            (SMALL_MAP, "16384", "lower=16m upper=32m", None),
            (SMALL_MAP, None, "", None),
            (SMALL_MAP, whole, 7, SMALL_MAP),
            ([], 0, "", None),
        ]
        for ranges, kb, options, want in cases:
            with self.subTest(kb=kb, options=options):
                line = {"options": options} if kb is None else {"mem_kb": kb, "options": options}
                self.assertEqual(tool.tested_ranges(line, ranges), want)


class LoggedRange(unittest.TestCase):
    """The start line's `tested` and the run's limits lines say where the
    run tested: the last of them is drawn, whatever the options or mem_kb
    suggest; an older log without them is left to the inference above."""

    def test_the_last_logged_range_is_drawn(self):
        tool = load_tool()
        whole = (0x9f + 0x3ee0) * 4
        high = [(0x100000, 0xc0000000), (0x100000000, 0x140000000)]

        def pair(lo, hi):
            return ["0x%016x" % lo, "0x%016x" % hi]

        def limits(*pairs):
            return [((lo, hi), 4) for lo, hi in pairs]
        cases = [
            # what, start line, limits lines, the ranges drawn as tested
            ("logged over options that say otherwise",
             {"mem_kb": whole, "options": "log", "tested": pair(16 * MB, 32 * MB)}, [],
             [(16 * MB, 32 * MB)]),
            ("logged where mem_kb matches nothing",
             {"mem_kb": 8192, "tested": pair(0, 8 * MB)}, [], [(0, 0x9fc00), (MB, 8 * MB)]),
            ("a cut options string",
             {"mem_kb": 16384, "options": "lower=16m up", "tested": pair(16 * MB, 32 * MB)}, [],
             [(16 * MB, 32 * MB)]),
            ("the menu's change after the start",
             {"mem_kb": whole, "tested": pair(0, 0x4000000)}, limits((16 * MB, 32 * MB)),
             [(16 * MB, 32 * MB)]),
            # Not the union: the first range's tests stopped at the change.
            ("the last of several changes",
             {"mem_kb": whole, "tested": pair(0, 0x4000000)},
             limits((16 * MB, 32 * MB), (40 * MB, 0x4000000)), [(40 * MB, 0x3fe0000)]),
            ("a change back to the whole map",
             {"mem_kb": 16384, "options": "lower=16m upper=32m", "tested": pair(16 * MB, 32 * MB)},
             limits((0, 0x4000000)), SMALL_MAP),
            # An older start line, the limits changed later: the line tells.
            ("a limits line after an older start line",
             {"mem_kb": 8192, "options": "log"}, limits((0, 8 * MB)),
             [(0, 0x9fc00), (MB, 8 * MB)]),
            ("a range without memory of the map",
             {"tested": pair(0xa0000, MB)}, [], []),
            # A damaged field is as good as none: the inference.
            ("damaged: reversed",
             {"mem_kb": 16384, "options": "lower=16m upper=32m",
              "tested": pair(32 * MB, 16 * MB)}, [], [(16 * MB, 32 * MB)]),
            ("damaged: not hex",
             {"mem_kb": 8192, "options": "log", "tested": ["0", "x"]}, [], None),
            ("damaged: one address",
             {"mem_kb": whole, "options": "log", "tested": ["0x0"]}, [], SMALL_MAP),
        ]
        for what, line, later, want in cases:
            with self.subTest(what):
                self.assertEqual(tool.tested_ranges(line, SMALL_MAP, later), want)
        # Capped as the tester caps it: without PAE at 4 GB.
        self.assertEqual(tool.tested_ranges({"tested": pair(0, 0x100000000)}, high),
                         [(0x100000, 0xc0000000)])

    def test_a_change_in_the_menu_is_drawn_and_sized(self):
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for name, lines in (
                    ("changed", [start(SMALL_MAP, (0x9f + 0x3ee0) * 4, "log")[:-1] +
                                 ',"tested":["0x0000000000000000","0x0000000004000000"]}',
                                 '{"ev":"test","test":1,"window":0,"pass":0}',
                                 '{"ev":"limits","tested":["0x0000000001000000",'
                                 '"0x0000000002000000"],"mem_kb":16384,"pass":0}']),
                    ("older", [start(SMALL_MAP, 16384, "log")])):
                paths.append(os.path.join(d, name + ".log"))
                with open(paths[-1], "w") as f:
                    f.write(log(*lines))
            svg = os.path.join(d, "m.svg")
            code, out, err = run(["--svg", svg] + paths)
            self.assertEqual(err, "")
            root = ET.parse(svg).getroot()
        rows = {}
        for g in root.iter(SVG + "g"):
            if g.get("class") == "machine":
                texts = [t.text for t in g.iter(SVG + "text")]
                rows[texts[0]] = (texts, [r for r in g.iter(SVG + "rect")])
        texts, rects = rows["changed"]
        self.assertIn("RAM 63.4 MB, tested 16 MB", texts)
        tested = [r for r in rects if r.get("class") == "tested"]
        self.assertEqual(len(tested), 1)
        scale = float(tested[0].get("width")) / (16 * MB)
        self.assertAlmostEqual((float(tested[0].get("x")) - load_tool().SVG_LABEL) / scale,
                               16 * MB, delta=MB / 8)
        # The older log's count matches no range: not known.
        texts, rects = rows["older"]
        self.assertEqual([r.get("class") for r in rects if r.get("class") in
                          ("tested", "untested", "unknown")], ["unknown", "unknown"])


class Labels(unittest.TestCase):
    def test_every_bad_page_named_once_and_no_labels_overlap(self):
        tool = load_tool()
        # Runs of touching pages, pages a few pixels apart, pages far apart,
        # and a crowd at the right end where labels turn to the left.
        pages = ([0x1000000 + i * PAGE for i in range(5)] +
                 [0x2000000 + i * 0x100000 for i in range(12)] +
                 [0x8000000, 0x9000000, 0xa000000] +
                 [0xff00000 + i * 0x8000 for i in range(20)])
        with tempfile.TemporaryDirectory() as d:
            path, svg = os.path.join(d, "m.log"), os.path.join(d, "m.svg")
            with open(path, "w") as f:
                f.write(log(start(BIG_MAP, BIG_KB, "log"), *map(error, pages)))
            code, out, err = run(["--svg", svg, path])
            self.assertEqual(err, "")
            root = ET.parse(svg).getroot()
        width = float(root.get("width"))
        boxes, named = [], []
        for t in root.iter(SVG + "text"):
            if t.get("class") != "addr":
                continue
            x, w = float(t.get("x")), len(t.text) * 0.6 * float(t.get("font-size"))
            left = x - w if t.get("text-anchor") == "end" else x
            self.assertTrue(0 <= left and left + w <= width, t.text)
            for y, other_left, other_w in boxes:
                if y == t.get("y"):
                    self.assertTrue(left >= other_left + other_w or other_left >= left + w,
                                    t.text)
            boxes.append((t.get("y"), left, w))
            first, _, rest = t.text.partition("-")
            last = rest.split()[0] if rest else first
            named += [p for p in pages if int(first, 16) <= p <= int(last, 16)]
        self.assertEqual(sorted(named), sorted(pages))


class Damaged(unittest.TestCase):
    def test_odd_start_lines_still_draw(self):
        cases = [
            '{"ev":"start","mem_kb":-5,"map":"none","options":["lower=1m"]}',
            '{"ev":"start","mem_kb":8,"map":[["0x0","0x2000"],["0x1000","0x3000"]],'
            '"options":"lower= upper=99999999999999999999g lower=0x"}',
            '{"ev":"start","mem_kb":1,"map":[["0x0","0xffffffffffffffff"]]}',
            '{"ev":"start","map":[["0x5000","0x1000"],[1,2],["x","y"]]}',
        ]
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for i, line in enumerate(cases):
                paths.append(os.path.join(d, "m%d.log" % i))
                with open(paths[-1], "w") as f:
                    f.write(log(line, error(0xfffffffffffff000), error(0x1000)))
            svg = os.path.join(d, "fleet.svg")
            code, out, err = run(["--svg", svg] + paths)
            self.assertEqual((code, err), (1, ""))
            root = ET.parse(svg).getroot()
            rows = [g for g in root.iter(SVG + "g") if g.get("class") == "machine"]
            self.assertEqual(len(rows), len(cases))
            render(svg, os.path.join(d, "fleet.png"))


if __name__ == "__main__":
    sys.exit(unittest.main())
