#!/usr/bin/env python3
"""The fault-detection matrix: what every test of the real image finds.

Each case boots the floppy image in QEMU, selects one test through the
configuration menu (C, 1, 3, the test number, Enter) as an operator would,
injects one fault into guest RAM from the host and watches the error lines
until the fault is reported at its exact physical address with its failing
bits, or the case's time runs out.  A second set of runs makes whole default
passes on healthy memory, where no error may be reported at all.

Every fault's place is drawn from a random generator seeded per case from
the run's seed, printed at the start, so `--seed S --only CASE` repeats one.

    tools/matrix/matrix.py                 the full matrix -> docs/fault-matrix.md
    tools/matrix/matrix.py --ci            a few cases, exit status 1 on a miss
    tools/matrix/matrix.py --runs 1 --tests 2,6 --classes stuck1,flip
"""
import argparse
import concurrent.futures as cf
import contextlib
import hashlib
import json
import random
import select
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "check" / "e2e"))

import guests  # noqa: E402
from harness import Machine, build_dir  # noqa: E402
from tester import LOW, Tester  # noqa: E402

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
FADE_SECONDS = 20
DECAY_HOLD = 5.0  # seconds a leaky bit keeps its charge without a store

TESTS = {
    0: "Address test, walking ones",
    1: "Address test, own address",
    2: "Moving inversions, ones & zeros",
    3: "Moving inversions, 8 bit pattern",
    4: "Moving inversions, random pattern",
    5: "Block move, 64 moves",
    6: "Moving inversions, 32 bit pattern",
    7: "Random number sequence",
    8: "Modulo 20, ones & zeros",
    9: "Bit fade test (20 s waits)",
    10: "Moving inversions, 0 & 1, uncached",
}

CLASSES = {
    "stuck0": "stuck-at-0 bit",
    "stuck1": "stuck-at-1 bit",
    "flip": "single transient flip",
    "rise": "transition fault: no 0->1",
    "fall": "transition fault: no 1->0",
    "cpl_above": "coupling, aggressor above",
    "cpl_below": "coupling, aggressor below",
    "address": "address fault (two words one cell)",
    "decay": "bit decays after %g s unrefreshed" % DECAY_HOLD,
}

# Where faults go.  w0: window 0, 1 to 15 MB of a 16 MB machine, clear of
# the high copy of the image at 2 MB.  low: the page tables pd2/pd3 of the
# low copy, which nothing reads while paging is off, so only window 1 (the
# first 640 KB, tested from the high copy) can find them.  high: 32 MB at
# 4 GB of a 5 GB machine with the address range limited to it.
REGIONS = {
    "w0": "window 0 (1-15 MB)",
    "low": "below 640 KB, under the low image",
    "high": "above 4 GB",
}
HIGH_BASE = 1 << 32
HIGH_PAGES = 0x2000  # 32 MB tested above 4 GB
HIGH_RAM = 5 << 30  # the machine's RAM, all of it in a file in /dev/shm

# Seconds a case waits for the report, per test: a few of the test's own
# cycles over the machine's windows at TCG speed.
TIMEOUT = {0: 20, 1: 20, 2: 20, 3: 25, 4: 40, 5: 60, 6: 45, 7: 30, 8: 30, 9: 120, 10: 120}

# What a test's design cannot find, and why; the cells show it as a note.
NOTES = {
    (0, "*"): "reads only its base words (one per 1 MB) after writing their one-bit neighbours: "
              "cell faults elsewhere are outside its design",
    (0, "address"): "",
    (1, "stuck0"): "a word holds its own address: a stuck bit shows only where the address "
                   "has the other value in that bit",
    (1, "stuck1"): "as stuck-at-0",
    (1, "rise"): "rewrites every word with the same value: after the first pass no transition "
                 "happens that could be blocked",
    (1, "fall"): "as `rise`",
    (1, "cpl_above"): "one value per word, written once: a coupling shows only when the aggressor is "
                      "written after the victim and the forced value differs",
    (1, "cpl_below"): "the aggressor is written before the victim, which overwrites the coupled "
                      "bit: outside its design",
    (5, "*"): "data is copied about and only checked at the end: a cell fault corrupts the copies "
              "that pass through it and is reported at the pairs where they end up, the faulty "
              "word's own pair only when its last copy disagrees; counted as found when any line "
              "reports it",
    (9, "cpl_below"): "writes each pattern once: the victim is rewritten after its aggressor below",
    (8, "flip"): "reads each word only while it holds the stride value (1 offset of 20)",
    (1, "flip"): "writes all words, then checks all: a flip after a word's check is overwritten "
                 "by the next write pass unseen",
}
NOT_APPLICABLE = {
    (9, "low"): "runs in window 0 only",
    (9, "high"): "runs in window 0 only",
}
# Which cells each test should find by its design, every time.
DESIGN = {
    0: {"address"},
    1: {"address"},
    2: {"stuck0", "stuck1", "rise", "fall", "cpl_above", "cpl_below", "address"},
    3: {"stuck0", "stuck1", "rise", "fall", "cpl_above", "cpl_below", "address"},
    4: {"stuck0", "stuck1", "rise", "fall", "cpl_above", "cpl_below", "address"},
    5: {"stuck0", "stuck1"},
    6: {"stuck0", "stuck1", "rise", "fall", "cpl_above", "cpl_below", "address"},
    7: {"stuck0", "stuck1", "rise", "fall", "cpl_above", "cpl_below", "address"},
    8: {"stuck0", "stuck1", "rise", "fall", "cpl_above", "cpl_below"},
    9: {"stuck0", "stuck1", "rise", "fall", "flip", "decay"},
    10: {"stuck0", "stuck1", "rise", "fall", "cpl_above", "cpl_below", "address"},
}


def log(*a):
    print(*a, flush=True)


# ------------------------------------------------------------------ images

def fade_build(main_build):
    """A second build of the image with a short bit fade wait."""
    d = main_build / ("fade%d" % FADE_SECONDS)
    if not (d / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", str(REPO), "-B", str(d),
                        "-DSIEVETRON_FADE_SECONDS=%d" % FADE_SECONDS],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(d), "--target", "floppy", "-j2"],
                   check=True, stdout=subprocess.DEVNULL)
    return d


def read_syms(build):
    syms = {}
    for line in (build / "image.syms").read_text().splitlines():
        value, name = line.split()
        syms[name] = int(value, 16)
    return syms


# ------------------------------------------------------------------- faults

def mapped(phys):
    """The 32-bit address at which the tester sees a physical address: above
    4 GB its 2 GB slice sits at virtual 2 to 4 GB."""
    return phys if phys < (1 << 31) else 0x80000000 | (phys & 0x7FFFFFFF)


def region_span(region, syms):
    """Ranges [lo, hi) fault addresses are drawn from."""
    if region == "w0":
        return [(0x100000, 0x1F0000), (0x240000, 0xF00000)]
    if region == "low":
        return [(LOW + syms["pd2"], LOW + syms["pd3"] + 0x1000)]
    return [(HIGH_BASE + 0x10000, HIGH_BASE + (HIGH_PAGES << 12) - 0x10000)]


def draw_word(rng, spans):
    total = sum(hi - lo for lo, hi in spans) // 4
    k = rng.randrange(total) * 4
    for lo, hi in spans:
        if k < hi - lo:
            return lo + k
        k -= hi - lo
    raise AssertionError


def inside(addr, spans):
    return any(lo <= addr < hi for lo, hi in spans)


def plan_fault(cls, region, rng, syms):
    """The fault of one case as a plain record (all that repeats it)."""
    spans = region_span(region, syms)
    f = {"class": cls, "bit": rng.randrange(32)}
    if cls == "address":
        # An address line fault at a 1 MB boundary (where the walking ones
        # test has its bases) and the word one address bit away.  The bit is
        # high enough that a pass takes longer to get from one word to the
        # other than the host's copy lags behind.
        if region == "low":
            a, bits = 0, range(14, 20)
        elif region == "w0":
            a, bits = 0x100000 * rng.choice([1, 3, 4, 5, 6, 7]), range(20, 24)
        else:
            a, bits = HIGH_BASE + 0x100000 * rng.randrange(1, 8), range(20, 25)
        choices = [a ^ (1 << b) for b in bits
                   if (region == "low" or inside(a ^ (1 << b), spans))]
        f.update(addr=a, partner=rng.choice(choices))
        return f
    if cls in ("cpl_above", "cpl_below"):
        while True:
            victim = draw_word(rng, spans)
            d = 4 * rng.randrange(1, 1024)
            aggr = victim + d if cls == "cpl_above" else victim - d
            if inside(aggr, spans):
                break
        f.update(addr=victim, aggressor=aggr, mode=rng.choice(["flip", "force0", "force1"]))
        return f
    f["addr"] = draw_word(rng, spans)
    if cls == "flip":
        f["delay_us"] = rng.randrange(0, 500)
        f["wait_ms"] = rng.randrange(200, 2000)
    if cls == "decay":
        f["charged"] = rng.randrange(2)
    return f


def inject(m, f):
    cls, a, bit = f["class"], f["addr"], f["bit"]
    if cls in ("stuck0", "stuck1"):
        return m.stick_bit(a, bit, cls == "stuck1")
    if cls in ("rise", "fall"):
        return m.block_transition(a, bit, cls == "rise")
    if cls == "flip":
        return m.flip_after_store(a, bit, f["delay_us"] / 1e6, f["wait_ms"] / 1e3)
    if cls == "decay":
        return m.decay_bit(a, bit, f["charged"], DECAY_HOLD)
    if cls == "address":
        return m.alias(a, f["partner"])
    return m.couple(f["aggressor"], a, bit, f["mode"])


def expected(test, f):
    """The error lines that report the fault exactly, as a predicate on
    (physical address, good, bad, bits column)."""
    cls, a, bit = f["class"], f["addr"], f["bit"]
    if cls == "address":
        pair = {a, f["partner"]}
        if test == 0:
            # The walk reports the base and, in Err-Bits, the address whose
            # store disturbed it.
            other = {a: f["partner"], f["partner"]: a}
            return lambda addr, good, bad, bits: addr in pair and bits == mapped(other[addr])
        if test == 5:
            return lambda addr, good, bad, bits: addr in {x & ~7 for x in pair}
        return lambda addr, good, bad, bits: addr in pair
    mask = 1 << bit
    if test == 5:
        # The pair check names the pair's lower word.
        return lambda addr, good, bad, bits: addr == a & ~7 and bits == mask
    if test == 0:
        return lambda addr, good, bad, bits: addr == a and good ^ bad == mask
    return lambda addr, good, bad, bits: addr == a and bits == mask and good ^ bad == mask


# ------------------------------------------------------------- the machine

def error_lines(m):
    """The error lines on the screen as (physical address, good, bad, bits)."""
    out = []
    for row in m.screen()[14:24]:
        try:
            page, off = int(row[11:19], 16), int(row[19:22], 16)
            out.append(((page << 12) | off, int(row[36:44], 16), int(row[46:54], 16),
                        int(row[56:64], 16)))
        except ValueError:
            continue
    return out


def booted(m):
    m.wait_for(BANNER, timeout=120, row=0)
    m.wait_for(RULE, timeout=120, row=11)


def menu_select(m, test):
    """C, (1) Test Selection, (3) Select Test, the number, Enter, then
    (0) Continue in the main menu."""
    m.send_key("c")
    m.wait_for("Configuration:", timeout=30)
    m.send_key("1")
    m.wait_for("Test Selection:", timeout=10)
    m.send_key("3")
    m.wait_for("Test Number", timeout=10)
    m.type_keys(str(test))
    m.send_key("ret")
    m.wait_for("Configuration:", timeout=10)
    m.send_key("0")
    m.wait_gone("Configuration:", timeout=10)
    want = "#%-3d" % test
    m.wait_until(lambda: m.screen()[10][51:55] == want and m.screen()[2][36:38].strip() == str(test),
                 60, "test %d selected" % test)


def limit_to_high(m, syms):
    """Only the 32 MB at 4 GB: the windows below 4 GB fall out of the range."""
    t = Tester(m)
    t.syms = syms
    t.write("lower_limit", 0x100000)
    t.write("upper_limit", 0x100000 + HIGH_PAGES)


# The 5 GB machines that fit at once (high_room), taken by the cases above
# 4 GB in turn.
HIGH_SLOTS = threading.BoundedSemaphore(1)


def high_room(jobs):
    """How many 5 GB machines fit in the host's memory and /dev/shm at once,
    at most jobs, and why not one more."""
    n, why = 0, None
    while n < jobs:
        why = guests.no_room(HIGH_RAM, True, others=[(HIGH_RAM, True)] * n)
        if why:
            break
        n += 1
    return n, why


@contextlib.contextmanager
def machine_for(region, image):
    if region != "high":
        with Machine(image=image, memory=16, ram_file=True, timeout=600) as m:
            yield m
        return
    with HIGH_SLOTS, Machine(image=image, memory="%dM" % (HIGH_RAM >> 20),
                             cpu="qemu32,+pae,+pse36", ram_file=True, timeout=600) as m:
        yield m


def run_case(case):
    """One boot, one test, one fault.  Returns the case with its outcome."""
    test, region = case["test"], case["region"]
    build = Path(case["build"])
    syms = read_syms(build)
    rng = random.Random(case["seed"])
    f = plan_fault(case["class"], region, rng, syms)
    case["fault"] = f
    match = expected(test, f)
    out = dict(case, detected=False, exact=False, t=None, other=0, error=None)
    try:
        with machine_for(region, build / "sievetron.img") as m:
            booted(m)
            if region == "high":
                limit_to_high(m, syms)
            menu_select(m, test)
            inj = inject(m, f)
            t0 = time.monotonic()
            deadline = t0 + TIMEOUT[test]
            others = set()
            while time.monotonic() < deadline:
                if f["class"] == "flip" and inj.proc.stdout in select.select([inj.proc.stdout], [], [], 0)[0]:
                    if inj.proc.stdout.readline().strip() == b"flipped":
                        t0 = time.monotonic()
                lines = error_lines(m)
                if lines and not out["detected"]:
                    out["detected"], out["t_any"] = True, time.monotonic() - t0
                hit = [l for l in lines if match(*l)]
                others.update(l for l in lines if not match(*l))
                if hit:
                    out["exact"], out["t"] = True, time.monotonic() - t0
                    break
                time.sleep(0.1)
            out["other"] = len(others)
            out["sample"] = ["%x %08x %08x %08x" % l for l in sorted(others)[:3]]
    except Exception as e:  # a harness failure is a result too, not a crash of the matrix
        out["error"] = "%s: %s" % (type(e).__name__, str(e).splitlines()[0] if str(e) else "")
    return out


def run_healthy(case):
    """Whole default passes (or passes of the bit fade test) on healthy memory;
    returns the error count on the status line."""
    region, passes = case["region"], case["passes"]
    build = Path(case["build"])
    out = dict(case, errors=None, error=None)
    try:
        with machine_for(region, build / "sievetron.img") as m:
            m.timeout = 3600
            booted(m)
            if region == "high":
                limit_to_high(m, read_syms(build))
            if case.get("test") is not None:
                menu_select(m, case["test"])
            t0 = time.monotonic()
            m.wait_until(lambda: m.screen()[10][56:61].strip() == str(passes),
                         case["limit"], "%d passes" % passes, poll=1.0)
            out["seconds"] = time.monotonic() - t0
            s = m.screen()
            out["errors"] = int(s[10][63:69])
            out["lines"] = len(error_lines(m))
    except Exception as e:
        out["error"] = "%s: %s" % (type(e).__name__, str(e).splitlines()[0] if str(e) else "")
    return out


# --------------------------------------------------------------- planning

def case_seed(seed, test, cls, region, run):
    h = hashlib.sha256(("%s:%d:%s:%s:%d" % (seed, test, cls, region, run)).encode()).digest()
    return int.from_bytes(h[:8], "little")


def plan(args, main_build, fade):
    cases = []
    for test in args.tests:
        for cls in args.classes:
            if cls == "decay" and test != 9 and not args.decay_all:
                continue
            for region in args.regions:
                if (test, region) in NOT_APPLICABLE:
                    continue
                for run in range(args.runs):
                    cases.append({"test": test, "class": cls, "region": region, "run": run,
                                  "seed": case_seed(args.seed, test, cls, region, run),
                                  "build": str(fade if test == 9 else main_build),
                                  "key": "%d/%s/%s/%d" % (test, cls, region, run)})
    if args.only:
        cases = [c for c in cases if c["key"] in args.only]
    return cases


CI_CASES = ["2/stuck1/w0/0", "1/address/w0/0", "8/cpl_above/w0/0", "6/stuck0/low/0",
            "3/rise/high/0", "9/decay/w0/0"]


# ---------------------------------------------------------------- the table

# Tests whose reports need not name the faulty word itself.
ANYWHERE = {5}


def found(r):
    return r["exact"] or (r["test"] in ANYWHERE and r["detected"])


def cell(results):
    n = len(results)
    good = [r for r in results if found(r)]
    if not n:
        return "—"
    text = "%d/%d" % (len(good), n)
    if good:
        text += " %.1fs" % statistics.median(r["t"] if r["exact"] else r["t_any"] for r in good)
    inexact = sum(1 for r in good if not r["exact"])
    if inexact:
        text += " (%d not at the word)" % inexact
    errs = sum(1 for r in results if r["error"])
    if errs:
        text += " (%d failed to run)" % errs
    return text


def note_for(test, cls):
    if (test, cls) in NOTES:
        return NOTES[(test, cls)]
    return NOTES.get((test, "*"), "")


def write_doc(path, args, results, healthy, elapsed):
    by = {}
    for r in results:
        by.setdefault((r["test"], r["class"], r["region"]), []).append(r)
    classes = args.classes
    lines = ["# Fault-detection matrix", "",
             "Generated by `make matrix` (tools/matrix/matrix.py) from real runs of the floppy image "
             "in QEMU (TCG).  Do not edit by hand.", "",
             "Run: seed `%s`, %d run(s) per cell, %d cases, %.0f minutes of cases in all.  Repeat "
             "one case with `tools/matrix/matrix.py --seed %s --only TEST/CLASS/REGION/RUN`." % (
                 args.seed, args.runs, len(results), elapsed / 60, args.seed), "",
             "Each case boots the image, selects one test through the configuration menu, injects "
             "one fault from the host into guest RAM at an address drawn at random for the case, "
             "and waits for an error line that names the fault's exact physical address and "
             "failing bits.  A cell reads *detected/runs* and the median time from the injection "
             "(for a flip: from the flip) to the first exact report (for the block move test: to "
             "its first report).  Bold cells are the ones the "
             "test's design must catch every time; *n/a*: the test does not run there.", "",
             "Regions: " + "; ".join("**%s** %s" % kv for kv in REGIONS.items()
                                     if kv[0] in args.regions) + ".", "",
             "Fault classes:", ""]
    lines += ["- `%s`: %s" % (c, CLASSES[c]) for c in classes]
    lines += ["", "Injection: stuck and transition faults are kept by a host process that "
              "re-forces the bit within tens of microseconds; a flip lands once, up to 0.5 ms "
              "after the next store to its word; coupling faults flip or force (chosen per run) "
              "the victim bit after each change of an aggressor word up to 4 KB above or below; "
              "an address fault copies every change of one word to the other (a word at a 1 MB "
              "boundary and the word one address bit of 1 MB or more away, 16 KB or more below "
              "640 KB); a decaying bit leaks from its charged value (0 or 1, per run) after "
              "%g s without a store.  The bit fade test runs from an image built with "
              "`-DSIEVETRON_FADE_SECONDS=%d`." % (DECAY_HOLD, FADE_SECONDS), ""]
    for region in args.regions:
        lines += ["## %s" % REGIONS[region], ""]
        lines.append("| test | " + " | ".join("`%s`" % c for c in classes) + " |")
        lines.append("|---|" + "---|" * len(classes))
        for test in args.tests:
            row = ["%d %s" % (test, TESTS[test])]
            for c in classes:
                if (test, region) in NOT_APPLICABLE:
                    row.append("n/a")
                    continue
                text = cell(by.get((test, c, region), []))
                if c in DESIGN[test] and text != "—":
                    text = "**%s**" % text
                row.append(text)
            lines.append("| " + " | ".join(row) + " |")
        lines.append("")
    lines += ["## Notes: what a design does not catch", ""]
    seen = set()
    for test in args.tests:
        for c in classes:
            n = note_for(test, c)
            if n and (test, n) not in seen:
                seen.add((test, n))
                scope = "all classes" if (test, c) not in NOTES else "`%s`" % c
                lines.append("- test %d, %s: %s" % (test, scope, n))
    lines += ["- Cells outside the bold ones are measured as they come: a test may find such a "
              "fault some of the time, depending on where the random address falls.",
              "- Moving inversions and random number sequences refill memory without reading it "
              "at the start of each pattern: a flip that lands after a pattern's last check of its "
              "word is overwritten unseen.",
              "- Below 640 KB a whole unit over the 632 KB window takes about a millisecond, "
              "no longer than the injector takes to react to a store: most flips there land after "
              "the unit, and the next unit refills the word unread.  Persistent faults are not "
              "affected.",
              "- Modulo 20 sees a coupling only through a transition of the aggressor while its "
              "victim holds the stride value.  Two aggressors never make one that shows when they "
              "force the victim to 1: one in the victim's own stride class (the same word modulo "
              "20), which always holds the victim's value, and one a word below it (modulo 20), "
              "which keeps the previous offset's stride value through the zeros call.",
              "- `decay` runs only against the bit fade test unless `--decay-all`: every other "
              "test rewrites each word far more often than every %g s." % DECAY_HOLD, ""]
    misses = [r for r in results if r["class"] in DESIGN[r["test"]] and not found(r)]
    lines += ["## Misses in bold cells", ""]
    if not misses:
        lines += ["None.", ""]
    for r in misses:
        lines.append("- `%s` seed %d: %s%s" % (r["key"], r["seed"], json.dumps(r["fault"]),
                                               "; " + r["error"] if r["error"] else ""))
    lines += ["", "## False reports on healthy memory", "",
              "| machine | run | passes | errors reported |", "|---|---|---|---|"]
    for h in healthy:
        lines.append("| %s | %s | %d | %s |" % (
            REGIONS[h["region"]] if h["region"] != "w0" else "16 MB, windows 0 and 1",
            "default sequence" if h.get("test") is None else "test %d" % h["test"], h["passes"],
            h["errors"] if h["error"] is None else "did not finish: " + h["error"]))
    lines.append("")
    Path(path).write_text("\n".join(lines))


# ------------------------------------------------------------------- main

def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", default=None, help="run seed (default: random, printed)")
    ap.add_argument("--runs", type=int, default=3, help="runs per cell")
    ap.add_argument("--tests", default=",".join(map(str, TESTS)))
    ap.add_argument("--classes", default=",".join(CLASSES))
    ap.add_argument("--regions", default=",".join(REGIONS))
    ap.add_argument("--only", default="", help="comma-separated case keys TEST/CLASS/REGION/RUN")
    ap.add_argument("--jobs", type=int, default=None, help="machines at once (default: as many "
                    "as the host runs guests at once, check/e2e/guests.py; E2E_JOBS)")
    ap.add_argument("--healthy-passes", type=int, default=2)
    ap.add_argument("--no-healthy", action="store_true")
    ap.add_argument("--decay-all", action="store_true", help="decay against every test")
    ap.add_argument("--ci", action="store_true", help="a few cases; exit 1 on any miss")
    ap.add_argument("--out", default=None, help="write the table here (default with the full "
                    "matrix: docs/fault-matrix.md)")
    ap.add_argument("--json", default=None, help="write all results as JSON")
    ap.add_argument("--merge", default=None, help="JSON of an earlier run: its cases and healthy "
                    "runs fill the table where this run has none (same seed)")
    a = ap.parse_args(argv)
    a.tests = [int(t) for t in a.tests.split(",") if t]
    a.classes = [c for c in a.classes.split(",") if c]
    a.regions = [r for r in a.regions.split(",") if r]
    a.only = set(x for x in a.only.split(",") if x)
    if a.jobs is None or a.jobs < 1:
        a.jobs = guests.guest_jobs()
    if a.seed is None:
        a.seed = "%08x" % random.SystemRandom().getrandbits(32)
    if a.ci:
        a.runs, a.only = 1, a.only or set(CI_CASES)
        a.healthy_passes = 1
    bad = [c for c in a.classes if c not in CLASSES] + [r for r in a.regions if r not in REGIONS]
    if bad or any(t not in TESTS for t in a.tests):
        ap.error("unknown test, class or region: %s" % bad)
    return a


def main(argv=None):
    args = parse_args(argv if argv is not None else sys.argv[1:])
    main_build = build_dir()
    if not (main_build / "sievetron.img").exists():
        sys.exit("no image at %s: build first" % main_build)
    fade = fade_build(main_build) if 9 in args.tests else main_build
    cases = plan(args, main_build, fade)
    log("matrix: seed %s, %d cases, %d jobs" % (args.seed, len(cases), args.jobs))
    global HIGH_SLOTS
    high, why = high_room(args.jobs)
    HIGH_SLOTS = threading.BoundedSemaphore(max(1, high))
    if not high:
        for c in cases:
            if c["region"] == "high":
                log("%-22s skipped: no room for a %d MB machine: %s"
                    % (c["key"], HIGH_RAM >> 20, why))
        cases = [c for c in cases if c["region"] != "high"]
    healthy_cases = []
    if not args.no_healthy:
        healthy_cases = [{"region": "w0", "passes": args.healthy_passes, "build": str(main_build),
                          "limit": 120 * args.healthy_passes}]
        if not args.ci and high:
            healthy_cases.append({"region": "high", "passes": args.healthy_passes,
                                  "build": str(main_build), "limit": 300 * args.healthy_passes})
        if not args.ci:
            healthy_cases.append({"region": "w0", "passes": 1, "build": str(fade), "test": 9,
                                  "limit": 4 * FADE_SECONDS + 120})
    t0 = time.monotonic()
    results, healthy = [], []
    with cf.ThreadPoolExecutor(args.jobs) as ex:
        hfut = [ex.submit(run_healthy, h) for h in healthy_cases]
        for r in ex.map(run_case, cases):
            f = r.get("fault", {})
            log("%-22s seed %-20d %-5s %-6s %s%s%s" % (
                r["key"], r["seed"], "found" if r["exact"] else
                ("other" if r["detected"] else "MISS"),
                "%.1fs" % r["t"] if r["t"] is not None else "-",
                " ".join("%s=%s" % (k, hex(v) if isinstance(v, int) and k in
                                    ("addr", "partner", "aggressor") else v)
                         for k, v in f.items() if k != "class"),
                " other=%d %s" % (r["other"], r.get("sample", "")) if r["other"] else "",
                " ERROR " + r["error"] if r["error"] else ""))
            results.append(r)
        for h in hfut:
            h = h.result()
            log("healthy %s %s: %s errors%s" % (h["region"], "test %s" % h.get("test", "all"),
                                                h["errors"], " ERROR " + h["error"] if h["error"] else ""))
            healthy.append(h)
    elapsed = time.monotonic() - t0
    if args.merge:
        earlier = json.loads(Path(args.merge).read_text())
        have = {r["key"] for r in results}
        results += [r for r in earlier["cases"] if r["key"] not in have]
        if not healthy:
            healthy = earlier["healthy"]
        elapsed += earlier.get("seconds", 0)
        args.tests = [t for t in TESTS if t in {r["test"] for r in results}]
        args.classes = [c for c in CLASSES if c in {r["class"] for r in results}]
        args.regions = [g for g in REGIONS if g in {r["region"] for r in results}]
        args.runs = max(r["run"] for r in results) + 1 if results else args.runs
    out = args.out or (None if args.ci or args.only else str(REPO / "docs" / "fault-matrix.md"))
    if out:
        write_doc(out, args, results, healthy, elapsed)
        log("wrote %s" % out)
    if args.json:
        Path(args.json).write_text(json.dumps({"seed": args.seed, "seconds": elapsed,
                                               "cases": results,
                                               "healthy": healthy}, indent=1))
    misses = [r for r in results if r["class"] in DESIGN[r["test"]] and not found(r)]
    false = [h for h in healthy if h["errors"] != 0]
    log("matrix: %d cases in %.0f s; %d misses in design cells; %d healthy runs with errors"
        % (len(results), elapsed, len(misses), len(false)))
    return 1 if (misses or false) else 0


if __name__ == "__main__":
    sys.exit(main())
