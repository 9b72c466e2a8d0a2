"""The host report on small logs written here: a fleet with one failing
machine, the kernel parameters for its bad pages, the summary and the
picture, and logs that were cut short, restarted, empty or garbage."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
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


def error(addr, n=1):
    return ('{"ev":"error","addr":"0x%016x","expected":"0x00000000","actual":"0x00000100",'
            '"bits":"0x00000100","test":3,"pass":0,"count":%d}' % (addr, n))


def log(*lines):
    return "".join(line + "\r\n" for line in lines)


HEALTHY = log("iPXE 1.0 -- Open Source Network Boot Firmware", START, TEST,
              PASS % 0, VERDICT % ("pass", 0))
# Two stuck bits, one above 4 GB; the one below repeats.
LOW, HIGH = 0x1234100, 0x108000100
FAILING = log(START, TEST, error(LOW), error(HIGH), error(LOW, 2),
              PASS % 3, VERDICT % ("fail", 3))


def run(args, stdin=b""):
    p = subprocess.run([sys.executable, TOOL] + args, input=stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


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
        # badram= holds only the page below 4 GB.
        self.assertIn("badram=0x01234000,0xfffff000\n", out)
        self.assertIn("1 bad page above 4 GB", out)

    def test_kernel_parameters_cover_exactly_the_bad_pages(self):
        cases = [
            # bad addresses, memmap entries, badram pairs
            ([0x1234100, 0x1235ffc], ["memmap=8K$0x1234000"], [["0x01234000", "0xffffe000"]]),
            ([0x1234000, 0x1236000], ["memmap=4K$0x1234000", "memmap=4K$0x1236000"],
             [["0x01234000", "0xffffd000"]]),
            # 256 pages from 1 MB: one megabyte, one pair.
            ([0x100000 + i * 0x1000 for i in range(256)], ["memmap=1M$0x100000"],
             [["0x00100000", "0xfff00000"]]),
            # Three pages: two merge across one bit, the third stays alone.
            ([0x5000, 0x6000, 0x7000], ["memmap=12K$0x5000"],
             [["0x00005000", "0xffffd000"], ["0x00006000", "0xfffff000"]]),
            # Pages around 4 GB: memmap takes both, badram only the low one.
            ([0xfffff000, 0x100000000], ["memmap=8K$0xfffff000"],
             [["0xfffff000", "0xfffff000"]]),
        ]
        for addrs, memmap, badram in cases:
            with self.subTest(addrs=addrs[:3]):
                s = self.summary(("m", log(START, *[error(a) for a in addrs])))["m"]
                self.assertEqual(s["memmap"], memmap)
                self.assertEqual(s["badram"], badram)
                self.assertEqual(covered(badram), {a & ~0xfff for a in addrs if a < 1 << 32})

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


def covered(pairs):
    """The pages a badram= list stands for, by brute force over its free bits."""
    pages = set()
    for addr, mask in pairs:
        a, m = int(addr, 16), int(mask, 16)
        free = [1 << b for b in range(12, 32) if not m & (1 << b)]
        for i in range(1 << len(free)):
            pages.add(a | sum(f for j, f in enumerate(free) if i >> j & 1))
    return pages


if __name__ == "__main__":
    unittest.main()
