"""The host report on small logs written here: a fleet with one failing
machine, the kernel parameters for its bad pages, the summary and the
picture, and logs that were cut short, restarted, empty or garbage."""
import importlib.machinery
import importlib.util
import io
import json
import os
import subprocess
import sys
import tempfile
import tracemalloc
import unittest
import unittest.mock
import xml.etree.ElementTree as ET

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "sievetron-report")
SVG = "{http://www.w3.org/2000/svg}"

MAP = ('[["0x0000000000000000","0x000000000009fc00"],'
       '["0x0000000000100000","0x00000000c0000000"],'
       '["0x0000000100000000","0x0000000180000000"]]')
START = ('{"ev":"start","version":"1.50","cpu":"Core2 Duo T7700","clock_mhz":2448,'
         '"l1_kb":64,"l2_kb":2048,"mem_kb":5242240,"map":%s,'
         '"options":"console=ttyS0,115200 log passes=1"}' % MAP)
TEST = '{"ev":"test","test":3,"window":1,"pass":0}'
PASS = '{"ev":"pass","pass":1,"errors":%d,"seconds":612}'
VERDICT = '{"ev":"verdict","result":"%s","errors":%d,"passes":1,"seconds":612}'


def error(addr, n=1, kind=None, bits=0x100):
    """An error line; without a kind, as logs were before lines named it."""
    return ('{"ev":"error","addr":"0x%016x","expected":"0x00000000","actual":"0x%08x",'
            '"bits":"0x%08x","test":3,"pass":0,"count":%d%s}'
            % (addr, bits, bits, n, ',"cpu":0,"kind":"%s"' % kind if kind else ""))


def log(*lines):
    return "".join(line + "\r\n" for line in lines)


HEALTHY = log("iPXE 1.0 -- Open Source Network Boot Firmware", START, TEST,
              PASS % 0, VERDICT % ("pass", 0))
# Two stuck bits, one above 4 GB; the one below repeats.
LOW, HIGH = 0x1234100, 0x108000100
FAILING = log(START, TEST, error(LOW), error(HIGH), error(LOW, 2),
              PASS % 3, VERDICT % ("fail", 3))


def run(args, stdin=b"", cwd=None):
    p = subprocess.run([sys.executable, os.path.abspath(TOOL)] + args, input=stdin, cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return (p.returncode, p.stdout.decode(errors="backslashreplace"),
            p.stderr.decode(errors="backslashreplace"))


def load_tool():
    loader = importlib.machinery.SourceFileLoader("sievetron_report", TOOL)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


tool = load_tool()
BIG = "9" * 4300          # the longest number Python turns into text by default


class Zeros(io.RawIOBase):
    """A stream of n NUL bytes without a line end, then the given tail:
    /dev/zero, made finite."""

    def __init__(self, n, tail=b""):
        self.left, self.tail = n, tail

    def readable(self):
        return True

    def readinto(self, b):
        if self.left:
            k = min(len(b), self.left)
            b[:k] = bytes(k)
            self.left -= k
            return k
        k = min(len(b), len(self.tail))
        b[:k], self.tail = self.tail[:k], self.tail[k:]
        return k


class Report(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text, raw=None):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(raw if raw is not None else text.encode())
        return path

    def fleet(self):
        for name, text in (("rack-a", HEALTHY), ("rack-b", HEALTHY), ("rack-c", FAILING)):
            self.write(name + ".log", text)
        self.write("notes.txt", "not a log")
        return self.dir.name

    def summary(self, *logs):
        """--json for (name, text) logs, as a dict by machine name."""
        paths = [self.write(n + ".log", t) for n, t in logs]
        code, out, err = run(["--json"] + paths)
        self.assertEqual(err, "")
        return {s["name"]: s for s in json.loads(out)}

    def test_fleet_names_the_failing_machine_and_its_bad_pages(self):
        code, out, err = run([self.fleet()])
        self.assertEqual((code, err), (1, ""))
        rows = {line.split()[0]: line.split() for line in out.splitlines()[1:4]}
        self.assertEqual(sorted(rows), ["rack-a", "rack-b", "rack-c"])
        self.assertEqual(rows["rack-a"][1:4], ["pass", "1", "0"])
        self.assertEqual(rows["rack-c"][1:4], ["fail", "1", "3"])
        self.assertIn("0x1234100 (2)", out)
        self.assertIn("0x108000100", out)
        self.assertIn("memmap=4K$0x1234000\n", out)
        self.assertIn("memmap=4K$0x108000000\n", out)
        self.assertEqual(out.count("memmap="), 2)
        self.assertIn("\\$", out)
        # badram= holds only the word below 4 GB, and says as the screen
        # does that it leaves the one above out.
        self.assertIn("badram=0x01234100,0xfffffffc\n", out)
        self.assertIn("Errors above 4 GB, left out of badram=: 1\n", out)

    def test_kernel_parameters_cover_exactly_the_bad_pages(self):
        # memmap= covers the bad pages exactly; badram= is the tester's own
        # list (its BadRAM table rebuilt from the words in the log's
        # order), which covers the failing words exactly while it has room.
        cases = [
            # bad addresses, memmap entries, badram pairs
            ([0x1234100, 0x1235ffc], ["memmap=8K$0x1234000"],
             [["0x01234100", "0xfffffffc"], ["0x01235ffc", "0xfffffffc"]]),
            ([0x1234000, 0x1236000], ["memmap=4K$0x1234000", "memmap=4K$0x1236000"],
             [["0x01234000", "0xffffdffc"]]),
            # 256 pages from 1 MB: one megabyte, one pair.
            ([0x100000 + i * 0x1000 for i in range(256)], ["memmap=1M$0x100000"],
             [["0x00100000", "0xfff00ffc"]]),
            # Three words: the first stays alone, the later two merge.
            ([0x5000, 0x6000, 0x7000], ["memmap=12K$0x5000"],
             [["0x00005000", "0xfffffffc"], ["0x00006000", "0xffffeffc"]]),
            # Pages around 4 GB: memmap takes both, badram only the low one.
            ([0xfffff000, 0x100000000], ["memmap=8K$0xfffff000"],
             [["0xfffff000", "0xfffffffc"]]),
        ]
        for addrs, memmap, badram in cases:
            with self.subTest(addrs=addrs[:3]):
                s = self.summary(("m", log(START, *[error(a) for a in addrs])))["m"]
                self.assertEqual(s["memmap"], memmap)
                self.assertEqual(s["badram"], badram)
                self.assertEqual(covered(badram), {a for a in addrs if a < 1 << 32})
                high = sum(a >= 1 << 32 for a in addrs)
                self.assertEqual(s["badram_notes"], ["Errors above 4 GB, left out of badram=: 1"]
                                 if high else [])

    def test_badram_says_when_ten_pairs_cover_more_than_the_failing_words(self):
        # Eleven words far apart: the eleventh joins a pair at the cost of
        # words that never failed, and the list says so as the screen does.
        text = log(START, *[error(0x10000000 * i + 4 * i) for i in range(11)])
        s = self.summary(("m", text))["m"]
        self.assertEqual(len(s["badram"]), 10)
        self.assertEqual(s["badram_notes"],
                         ["badram= also covers words that never failed: ten pairs at most"])
        code, out, err = run([self.write("m.log", text)])
        self.assertIn("\n  badram= also covers words that never failed: ten pairs at most\n", out)

    def test_only_the_kinds_the_table_takes_enter_badram(self):
        # A disturbed word, a block move's pair and a parity line are shown
        # but not taken by the tester's table; an old line without a kind
        # is taken when it has failing bits.
        lines = [error(0x1000, kind="disturb"), error(0x2000, kind="move"),
                 error(0x3000, kind="parity", bits=0), error(0x4000, kind="address"),
                 error(0x9000), error(0x6000, bits=0)]
        s = self.summary(("m", log(START, *lines)))["m"]
        self.assertEqual(s["badram"], [["0x00004000", "0xfffffffc"], ["0x00009000", "0xfffffffc"]])
        self.assertEqual(len(s["bad_pages"]), 6)

    def test_logs_that_end_badly(self):
        cases = [
            # name, text, verdict, passes, errors, restarts, noise, a note
            ("cut", log(START, TEST, PASS % 0) + '{"ev":"test","te', "incomplete", 1, 0, 0, 1,
             "no verdict"),
            ("restart", log(START, TEST, error(LOW), START, TEST, PASS % 0,
                            VERDICT % ("pass", 0)), "fail", 1, 1, 1, 0, "restarted 1 time"),
            ("reboot-mid-pass", log(START, TEST, PASS % 0, START, TEST), "incomplete", 1, 0, 1, 0,
             "restarted"),
            ("garbage", "\x1b[2J\x1b[1;1H a screen picture\r\n\xff\xfe{{{\r\n[1,2]\r\n"
             '{"ev":"nosuch"}\r\n{"ev":"error","addr":12}\r\n', "incomplete", 0, 0, 0, 5,
             "no log lines"),
            ("empty", "", "incomplete", 0, 0, 0, 0, "empty log"),
            # Known events with values of the wrong kind, and nesting too deep to parse.
            ("odd-values", log('{"ev":"start","map":7,"version":3}',
                               '{"ev":"start","map":[["0x10","zz"],1,["0x20","0x10"]]}',
                               '{"ev":' + "[" * 100000), "incomplete", 0, 0, 1, 1, "restarted"),
            ("mixed", "PXE-E51\r\n" + "\x1b[0m" + START + "\r\n" + TEST + "\r\nnoise\n\r\n"
             + '{"ev":"pass","pass":"one"}\r\n' + log(error(HIGH)) + "garbled" + PASS % 1
             + "\r\n" + VERDICT % ("fail", 1) + "\r\n", "fail", 1, 1, 0, 3, "3 noise lines"),
            ("throttled", log(START, error(LOW), '{"ev":"errors","suppressed":12345,"seconds":17}',
                              PASS % 12346, VERDICT % ("fail", 12346)), "fail", 1, 12346, 0, 0,
             "12345 errors throttled"),
        ]
        for name, text, verdict, passes, errors, restarts, noise, note in cases:
            with self.subTest(name):
                s = self.summary((name, text))[name]
                self.assertEqual((s["verdict"], s["passes"], s["errors"], s["restarts"],
                                  s["noise_lines"]), (verdict, passes, errors, restarts, noise))
                self.assertIn(note, "; ".join(s["notes"]))
                code, out, err = run([self.write(name + ".log", text)])
                self.assertEqual((code, err), (1, ""))
                self.assertEqual(out.splitlines()[1].split()[:2], [name, verdict])

    def test_the_processor_that_found_each_error(self):
        # The tester's own lines end in "cpu"; a line without it (an older
        # tester) still counts, and names no processor.
        cpu_line = lambda addr, cpu: error(addr)[:-1] + ',"cpu":%d}' % cpu
        s = self.summary(("m", log(START, cpu_line(LOW, 1), cpu_line(HIGH, 0), error(LOW),
                                   VERDICT % ("fail", 3))))["m"]
        self.assertEqual((s["errors"], s["cpus"]), (3, [0, 1]))
        self.assertEqual(self.summary(("old", FAILING))["old"]["cpus"], [])
        code, out, _ = run([self.write("m.log", log(START, cpu_line(LOW, 0)))])
        self.assertIn("m: incomplete, 1 bad 4 KB page, found by processor 0\n", out)

    def test_the_machines_identity_and_the_devices_that_failed(self):
        dimm = ('{"locator":"%s","size_kb":16777216,"type":"DDR4","speed_mts":3200,'
                '"maker":"Mk","part":"PN-1","serial":"S%d"}')
        start = START[:-1] + (',"smbios":"read","sys_maker":"Acme","sys_product":"Box 9",'
                              '"sys_serial":"SN-0042","dimms":2,"dimm_list":[%s,%s]}'
                              % (dimm % ("DIMM_A1", 1), dimm % ("DIMM_B1", 2)))
        named = lambda addr, d: error(addr)[:-1] + ',"cpu":0,"dimm":"%s"}' % d
        s = self.summary(("m", log(start, named(LOW, "DIMM_A1"), named(LOW, "DIMM_A1"),
                                   named(HIGH, "DIMM_B1"), error(LOW),
                                   VERDICT % ("fail", 4))))["m"]
        self.assertEqual(s["noise_lines"], 0)
        self.assertEqual(s["system"], {"maker": "Acme", "product": "Box 9", "serial": "SN-0042"})
        self.assertEqual([(d["locator"], d["serial"], d["size_kb"]) for d in s["dimms"]],
                         [("DIMM_A1", "S1", 16777216), ("DIMM_B1", "S2", 16777216)])
        self.assertEqual(s["dimm_errors"], {"DIMM_A1": 2, "DIMM_B1": 1})
        notes = "; ".join(s["notes"])
        self.assertIn("errors by memory device: DIMM_A1 2, DIMM_B1 1", notes)
        self.assertIn("system Acme Box 9 serial SN-0042", notes)
        # An older tester's log names neither.
        old = self.summary(("old", FAILING))["old"]
        self.assertEqual((old["dimms"], old["dimm_errors"]), ([], {}))
        self.assertNotIn("system", "; ".join(old["notes"]))

    def test_uncorrectable_ecc_counts_among_the_testers_errors(self):
        ecc = '{"ev":"ecc","addr":"0x0000000012345000","syndrome":"0x5a","channel":0,"corrected":%s}'
        s = self.summary(("m", log(START, ecc % "true", ecc % "false", error(LOW),
                                   VERDICT % ("fail", 2))))["m"]
        self.assertEqual((s["ecc_corrected"], s["ecc_uncorrected"]), (1, 1))
        self.assertFalse([n for n in s["notes"] if "the tester counted" in n], s["notes"])

    def test_a_run_stopped_by_an_exception(self):
        exc = ('{"ev":"exception","vector":14,"eip":"0x00012345","code":"0x00000002",'
               '"cr2":"0x00000000","test":5,"pass":0,"seconds":80,"cpu":2}')
        s = self.summary(("m", log(START, TEST, exc)))["m"]
        self.assertEqual((s["verdict"], s["noise_lines"], s["seconds"]), ("incomplete", 0, 80))
        self.assertIn("stopped by processor exception 14 at eip 0x00012345 on processor 2",
                      s["notes"])

    def test_options_not_taken_are_in_the_row_and_the_verdict(self):
        typo = ('{"ev":"option","kind":"ignored","word":"pases=1","why":"not an option",'
                '"kept":"nothing"}')
        empty = ('{"ev":"option","kind":"refused","word":"lower=1m upper=1m","why":"no memory'
                 ' to test in that range","kept":"all memory"}')
        more = '{"ev":"option","kind":"more","count":2}'
        cut = ('{"ev":"option","kind":"cut","word":"","why":"the line is longer than 2047'
               ' characters: the rest not read","kept":"nothing"}')
        told = '{"ev":"verdict","result":"options","errors":0,"passes":1,"seconds":9,"options":%d}'
        cases = [
            # name, log, verdict, words not taken, what the row shows
            ("typo", log(START, typo, TEST, PASS % 0, told % 1), "options", 1, "pases=1"),
            ("range", log(START, empty, TEST, PASS % 0, told % 1), "options", 1,
             "lower=1m upper=1m"),
            ("both-fail", log(START, empty, typo, TEST, error(LOW), PASS % 1, VERDICT % ("fail", 1)),
             "fail", 2, "lower=1m upper=1m pases=1"),
            # Option lines under a pass verdict still do not make a pass.
            ("said-pass", log(START, typo, TEST, PASS % 0, VERDICT % ("pass", 0)), "options", 1,
             "pases=1"),
            ("count-only", log(START, TEST, PASS % 0, told % 3), "options", 3, "3 words"),
            ("more", log(START, typo, more, TEST, PASS % 0, told % 3), "options", 3, "pases=1 +2"),
            ("no-verdict", log(START, typo, TEST), "incomplete", 1, "pases=1"),
            ("cut", log(START, cut, TEST, PASS % 0, told % 1), "options", 1, "(cut)"),
            ("clean", HEALTHY, "pass", 0, "-"),
        ]
        paths = [self.write(name + ".log", text) for name, text, *_ in cases]
        code, out, err = run(["--json"] + paths)
        self.assertEqual((code, err), (1, ""))
        got = {s["name"]: s for s in json.loads(out)}
        code, text, err = run(paths)
        rows = {line.split()[0]: line for line in text.splitlines()[1:len(cases) + 1]}
        for name, _, verdict, n, shown in cases:
            with self.subTest(name):
                s = got[name]
                self.assertEqual((s["verdict"], s["options_not_taken"]), (verdict, n))
                self.assertRegex(rows[name], r"^%s\s+%s\s" % (name, verdict))
                self.assertIn("  %s" % shown, rows[name])
                noted = [x for x in s["notes"] if x.startswith("options not taken: ")]
                self.assertEqual(len(noted), 1 if n else 0, s["notes"])
        self.assertIn("typo: options not taken: pases=1 (not an option)", text)
        self.assertIn("range: options not taken: lower=1m upper=1m (no memory to test in that"
                      " range; kept all memory)", text)
        self.assertEqual(got["typo"]["options"], [{"kind": "ignored", "word": "pases=1",
                                                   "why": "not an option", "kept": "nothing"}])
        self.assertEqual(run([self.write("x.log", log(START, TEST, PASS % 0, told % 1))])[0], 1)

    def test_json_summary_has_the_fields(self):
        code, out, err = run(["--json", self.fleet()])
        machines = json.loads(out)
        self.assertEqual([m["name"] for m in machines], ["rack-a", "rack-b", "rack-c"])
        c = machines[2]
        for key in ("verdict", "passes", "errors", "seconds", "worst", "memmap", "badram",
                    "bad_pages", "map", "notes", "noise_lines", "restarts"):
            self.assertIn(key, c)
        self.assertEqual(c["worst"][0], {"addr": "0x1234100", "page": "0x1234000", "errors": 2})
        self.assertEqual(c["bad_pages"], ["0x1234000", "0x108000000"])
        self.assertEqual(c["seconds"], 612)
        self.assertEqual(machines[0]["memmap"], [])

    def test_svg_has_a_bar_per_machine_and_a_mark_per_bad_page(self):
        bad = [LOW, LOW + 0x1000, HIGH]
        self.write("more.log", log(START, *[error(a) for a in bad]))
        self.write("x&y.log", "")
        picture = os.path.join(self.dir.name, "fleet.svg")
        code, out, err = run(["--svg", picture, self.fleet()])
        self.assertEqual(err, "")
        root = ET.parse(picture).getroot()
        self.assertEqual(root.tag, SVG + "svg")
        rects = root.iter(SVG + "rect")
        by_class = {}
        for r in rects:
            by_class.setdefault(r.get("class"), []).append(r)
            self.assertGreaterEqual(float(r.get("width")), 0.5)
        self.assertEqual(len(by_class["bar"]), 5)
        self.assertEqual(len(by_class["bad"]), 2 + 3)
        self.assertTrue(all(float(r.get("width")) >= 1 for r in by_class["bad"]))
        labels = " ".join(t.text for t in root.iter(SVG + "text"))
        for word in ("rack-c", "fail", "rack-a", "pass", "x&y", "incomplete"):
            self.assertIn(word, labels)

    def test_standard_input_and_paths_that_are_not_logs(self):
        code, out, err = run(["-"], HEALTHY.encode())
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines()[1].split()[:4], ["stdin", "pass", "1", "0"])
        empty = os.path.join(self.dir.name, "empty")
        os.mkdir(empty)
        code, out, err = run([os.path.join(self.dir.name, "missing.log"), empty,
                              self.write("ok.log", HEALTHY)])
        self.assertEqual(code, 2)
        self.assertIn("missing.log", err)
        self.assertIn("no *.log files", err)
        self.assertEqual(out.splitlines()[1].split()[:2], ["ok", "pass"])

    def test_bad_lines_are_noise_of_their_own_machine(self):
        # Each bad line sits in a log that otherwise passes, beside a
        # failing machine: both keep their verdicts, in text and in --json.
        exc = ('{"ev":"exception","vector":14,"eip":%s,"code":"0x00000002","cr2":"0x00000000",'
               '"test":5,"pass":0,"seconds":80,"cpu":2}')
        cases = [
            # name, bad lines, verdict, noise lines
            ("ev-list", ['{"ev":[1]}'], "pass", 1),
            ("ev-object", ['{"ev":{}}', '{"ev":null}', '{"ev":1.5}'], "pass", 3),
            ("huge-pass", ['{"ev":"pass","pass":%s,"errors":0,"seconds":1}' % BIG], "pass", 1),
            # Two such counts add up past what Python prints.
            ("huge-suppressed", ['{"ev":"errors","suppressed":%s}' % BIG] * 2, "pass", 2),
            # A count it needs not: the line is taken, the number is not.
            ("huge-seconds", ['{"ev":"pass","pass":1,"errors":0,"seconds":%s}' % BIG], "pass", 0),
            ("huge-cpu", ['{"ev":"error","addr":"0x1000","cpu":%s}' % BIG], "fail", 0),
            ("surrogate", ['{"ev":"start","version":"\\ud800","cpu":"\\udfff","map":[]}'],
             "pass", 0),
            # A limits line needs its range, two hex addresses low to high.
            ("limits", ['{"ev":"limits","tested":["0x0","0x1000"],"mem_kb":4,"pass":0}'],
             "pass", 0),
            ("limits-damaged", ['{"ev":"limits","mem_kb":4,"pass":0}',
                                '{"ev":"limits","tested":["0x2000","0x1000"]}',
                                '{"ev":"limits","tested":["0x0"]}',
                                '{"ev":"limits","tested":"0x0"}'], "pass", 4),
        ]
        failing = self.write("bad-memory.log", FAILING)
        for name, bad, verdict, noise in cases:
            with self.subTest(name):
                text = log(START, TEST, *bad) + log(PASS % 0, VERDICT % ("pass", 0))
                path = self.write(name + ".log", text)
                code, out, err = run([path, failing])
                self.assertEqual((code, err), (1, ""))
                rows = {line.split()[0]: line.split()[1] for line in out.splitlines()[1:3]}
                self.assertEqual(rows, {name: verdict, "bad-memory": "fail"})
                code, out, err = run(["--json", path, failing])
                self.assertEqual((code, err), (1, ""))
                s = {m["name"]: m for m in json.loads(out)}
                self.assertEqual((s[name]["verdict"], s[name]["noise_lines"]), (verdict, noise))
                self.assertEqual(s["bad-memory"]["verdict"], "fail")
        # The exception line's strings are shown in the notes, whatever they hold.
        for eip, shown in (('"\\ud800"', "eip ?"), ("[1]", "eip ?"),
                           ('"0x00012345"', "eip 0x00012345")):
            with self.subTest(eip=eip):
                path = self.write("exc.log", log(START, TEST, exc % eip))
                code, out, err = run([path, self.write("ok.log", HEALTHY)])
                self.assertEqual((code, err), (1, ""))
                self.assertIn(shown + " on processor 2", out)

    def test_a_line_of_any_length(self):
        # A capture without line ends (/dev/zero, a port left open) is read
        # in bounded memory, and an event on a long line is still taken
        # wherever it stands in it.
        tracemalloc.start()
        try:
            zeros = Zeros(64 << 20, b"\n" + HEALTHY.encode())
            m = tool.read_machine("zero", io.BufferedReader(zeros))
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        self.assertLess(peak, 8 << 20)
        s = tool.summary(m)
        self.assertEqual((s["verdict"], s["noise_lines"]), ("pass", 2))
        junk = "x" * 100000
        cases = [
            ("head", junk + START + junk + error(LOW) + junk),
            ("tail", START + junk + error(LOW)),
            ("cut", junk + START + error(LOW) + junk + error(LOW)[:100]),
            # Objects across the seams where the reader takes the line apart.
            ("seam-start", "x" * (tool.PIECE - 100) + START + error(LOW)),
            ("seam-error", "x" * (2 * tool.PIECE - 100 - len(START)) + START + error(LOW)),
        ]
        for name, line in cases:
            with self.subTest(name):
                m = tool.read_machine(name, io.BytesIO((line + "\r\n").encode()))
                s = tool.summary(m)
                self.assertEqual((s["errors"], s["noise_lines"], s["map"][:1]),
                                 (1, 0, [["0x0", "0x9fc00"]]))

    def test_file_names_that_are_not_utf8(self):
        name = os.fsencode(self.dir.name) + b"/m\xff\x1b.log"
        with open(name, "wb") as f:
            f.write(HEALTHY.encode())
        picture = os.path.join(self.dir.name, "fleet.svg")
        for args in ([], ["--json"], ["--svg", picture]):
            with self.subTest(args=args):
                code, out, err = run(args + [self.dir.name])
                self.assertEqual((code, err), (0, ""))
                self.assertNotIn("\x1b", out)
                shown = json.loads(out)[0]["name"] if "--json" in args else out
                self.assertIn("m\\xff\\x1b", shown)
        labels = [t.text for t in ET.parse(picture).getroot().iter(SVG + "text")]
        self.assertIn("m\\xff\\x1b", labels)

    def test_machines_are_named_uniquely(self):
        for d, text in (("d1", HEALTHY), ("d2", FAILING)):
            os.mkdir(os.path.join(self.dir.name, d))
            self.write(os.path.join(d, "m.log"), text)
        self.write("stdin.log", HEALTHY)
        cases = [
            # paths, the machines' names and verdicts
            (["d1/m.log", "d2/m.log"], [("d1/m.log", "pass"), ("d2/m.log", "fail")]),
            (["d1", "d2"], [("d1/m.log", "pass"), ("d2/m.log", "fail")]),
            (["d1/m.log", "./d1/m.log", "d1"], [("m", "pass")]),
            (["-", "-"], [("stdin", "fail")]),
            (["-", "stdin.log"], [("stdin", "fail"), ("stdin.log", "pass")]),
        ]
        for paths, machines in cases:
            with self.subTest(paths=paths):
                code, out, err = run(["--json"] + paths, FAILING.encode(), cwd=self.dir.name)
                self.assertEqual(err, "")
                self.assertEqual([(m["name"], m["verdict"]) for m in json.loads(out)], machines)

    def test_a_log_that_breaks_the_reader_costs_only_its_own_machine(self):
        def broken(m, ev):
            raise KeyError("a fault of the reader")
        old = tool.EVENTS["ecc"]
        tool.EVENTS["ecc"] = broken
        self.addCleanup(tool.EVENTS.__setitem__, "ecc", old)
        ecc = log('{"ev":"ecc","addr":"0x0000000012345000","channel":0,"corrected":true}')
        paths = [self.write("a.log", HEALTHY), self.write("b.log", HEALTHY + ecc)]
        out, err = io.TextIOWrapper(io.BytesIO()), io.StringIO()
        with unittest.mock.patch("sys.stdout", out), unittest.mock.patch("sys.stderr", err):
            code = tool.main(["--json"] + paths)
        self.assertEqual(code, 2)
        self.assertIn("b.log: the log could not be read (KeyError", err.getvalue())
        out.seek(0)
        s = {m["name"]: m for m in json.load(out)}
        self.assertEqual((s["a"]["verdict"], s["b"]["verdict"]), ("pass", "incomplete"))
        self.assertIn("could not be read", "; ".join(s["b"]["notes"]))


def covered(pairs):
    """The words a badram= list stands for, by brute force over its free bits."""
    words = set()
    for addr, mask in pairs:
        a, m = int(addr, 16), int(mask, 16)
        free = [1 << b for b in range(2, 32) if not m & (1 << b)]
        for i in range(1 << len(free)):
            words.add(a | sum(f for j, f in enumerate(free) if i >> j & 1))
    return words


class ClosedOutput(unittest.TestCase):
    def test_a_reader_that_leaves_early_ends_the_report_quietly(self):
        """`sievetron-report ... | head`: the pipe closes before the table
        is written; the tool says nothing more and exits 2, the report not
        written whole."""
        with tempfile.TemporaryDirectory() as d:
            codes = os.path.join(d, "codes.txt")
            with open(codes, "w") as f:
                for i in range(5000):
                    f.write("m%d: sievetron 1.50 result=pass passes=1 errors=0\n" % i)
            r, w = os.pipe()
            os.close(r)
            try:
                p = subprocess.run([sys.executable, os.path.abspath(TOOL), "--codes", codes],
                                   stdout=w, stderr=subprocess.PIPE, timeout=60)
            finally:
                os.close(w)
        self.assertEqual((p.returncode, p.stderr), (2, b""))


class ResultCodes(unittest.TestCase):
    """Lines read off the screen's result code, in a text file of their
    own, one machine a line."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_codes_are_machines_beside_the_logs(self):
        codes = self.write("bench.txt", "\n".join([
            "rack-d: sievetron 1.50 result=pass passes=2 errors=0",
            "",
            "IMG_0042 says",
            "sievetron 1.50 result=fail passes=1 errors=12 above4g=2"
            " memmap=4K$0x345000,8K$0x678000 +3 more"]) + "\n")
        log_path = self.write("rack-a.log", HEALTHY)
        code, out, err = run(["--json", "--codes", codes, log_path])
        self.assertEqual(code, 1)
        self.assertIn("bench.txt:3: not a result code", err)
        got = {s["name"]: s for s in json.loads(out)}
        self.assertEqual(sorted(got), ["bench:4", "rack-a", "rack-d"])
        self.assertEqual(got["rack-a"]["verdict"], "pass")
        d, f = got["rack-d"], got["bench:4"]
        self.assertEqual((d["verdict"], d["passes"], d["errors"], d["version"]),
                         ("pass", 2, 0, "1.50"))
        self.assertEqual((f["verdict"], f["passes"], f["errors"]), ("fail", 1, 12))
        self.assertEqual(f["bad_pages"], ["0x345000", "0x678000", "0x679000"])
        self.assertEqual(f["memmap"], ["memmap=4K$0x345000", "memmap=8K$0x678000"])
        self.assertEqual(f["badram"], [["0x00345000", "0xfffff000"], ["0x00678000", "0xffffe000"]])
        notes = "; ".join(f["notes"])
        self.assertIn("3 more bad-page ranges than the code holds", notes)
        self.assertIn("2 errors above 4 GB", notes)
        # The table shows them as it shows a log's machines.
        code, out, err = run(["--codes", codes])
        self.assertEqual(code, 1)
        row = next(l for l in out.splitlines() if l.startswith("bench:4"))
        self.assertEqual(row.split()[1:4], ["fail", "1", "12"])
        self.assertIn("    memmap=8K$0x678000\n", out)
        # Codes that all passed, from standard input.
        code, out, err = run(["--codes", "-"], stdin=b"sievetron 1.50 result=pass passes=1 errors=0\n")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("stdin:1", out)
        code, out, err = run(["--codes", os.path.join(self.dir.name, "missing.txt")])
        self.assertEqual(code, 2)
        self.assertIn("missing.txt", err)

    def test_lines_read_as_the_tester_writes_them(self):
        cases = [
            # line, verdict (None: no result code), a note it must have
            ("sievetron 1.50 result=pass passes=1 errors=0 id=ABC123", "pass", "id ABC123"),
            ("sievetron 1.50 result=pass passes=1 errors=0 later=1", "pass", None),
            ("sievetron 1.50 result=options passes=1 errors=0", "options",
             "options not taken: the code does not name them"),
            ("sievetron 1.50 result=options passes=1 errors=2", "fail", None),
            ("sievetron 1.50 result=maybe passes=1 errors=0", "incomplete",
             "no verdict: result=maybe"),
            ("sievetron 1.50 result=running passes=0 errors=3", "incomplete", None),
            # A pass that names errors or bad pages is no pass.
            ("sievetron 1.50 result=pass passes=1 errors=1", "fail", None),
            ("sievetron 1.50 result=fail passes=1 errors=1 memmap=4G$0x0", "fail",
             "ranges too large"),
            ("sievetron", None, None),
            ("sievetron 1.50 result=pass passes=x errors=0", None, None),
            ("sievetron 1.50 result=pass stray", None, None),
            ("sievetron 1.50 result=fail memmap=4K$zz", None, None),
            ("sievetron 1.50 result=fail memmap=4Q$0x1000", None, None),
            ("sievetron 1.50 result=fail memmap=4K$0x1000,", None, None),
            ("sievetron 1.50 result=fail +x more", None, None),
        ]
        for line, verdict, note in cases:
            s = tool.code_summary("m", line)
            if verdict is None:
                self.assertIsNone(s, line)
                continue
            self.assertEqual(s["verdict"], verdict, line)
            if note:
                self.assertIn(note, "; ".join(s["notes"]), line)
        self.assertEqual(tool.code_summary("m", "sievetron 1.50 result=fail memmap=4G$0x0")
                         ["bad_pages"], [])
        # A code without a name in front is named by its machine's id where
        # it has one; a name in front wins.
        line = "sievetron 1.50 result=pass passes=1 errors=0 id=SN-0042"
        self.assertEqual(tool.code_summary("f:1", line)["name"], "SN-0042")
        self.assertEqual(tool.code_summary("f:1", "rack-a: " + line)["name"], "rack-a")
        self.assertEqual(tool.code_summary("f:1", line)["system"]["serial"], "SN-0042")


if __name__ == "__main__":
    unittest.main()
