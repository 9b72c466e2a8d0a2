"""What the headless end-to-end tests share: the options of a headless run,
QEMU's exit device, the log read back as JSON, the option tool, and the
wait for machines that end by themselves."""
import json
import shutil
import subprocess
import sys
import time

from harness import image_path, repo_root

REPORT = repo_root() / "tools" / "sievetron-report"
OPTIONS = repo_root() / "tools" / "sievetron-options"
EXIT_PORT = 0xF4
# The exit port's verdicts as QEMU's status: pass, fail, options not taken.
EXIT_PASS, EXIT_FAIL, EXIT_OPTIONS = 0x10 << 1 | 1, 0x11 << 1 | 1, 0x12 << 1 | 1
DEBUG_EXIT = ["-device", "isa-debug-exit,iobase=%#x,iosize=1" % EXIT_PORT]
HEADLESS = "console=ttyS0,115200 log passes=1 exitport=%#x" % EXIT_PORT


def log_lines(text):
    """The serial capture's lines from the first start line on."""
    at = text.find('{"ev":"start"')
    if at < 0:
        return []
    return [l for l in text[at:].replace("\r", "").split("\n") if l]


def events(text):
    """Every line as JSON; a line that does not parse fails the caller."""
    out = []
    for line in log_lines(text):
        ev = json.loads(line)
        if not (isinstance(ev, dict) and next(iter(ev)) == "ev"):
            raise ValueError("not a log line: %r" % line)
        out.append(ev)
    return out


def write_options(image, words):
    r = subprocess.run([sys.executable, str(OPTIONS), str(image), words], capture_output=True,
                       text=True, timeout=60)
    if r.returncode:
        raise AssertionError("sievetron-options: " + r.stderr)
    return r.stdout


def floppy_with(case, directory, words):
    """A copy of the floppy image with `words` in its option block."""
    image = directory / ("floppy-%d.img" % len(list(directory.glob("floppy-*"))))
    shutil.copyfile(image_path(), image)
    case.assertEqual(write_options(image, words), words + "\n")
    return image


def wait_exit(case, machines, timeout):
    """Waits for every QEMU to end by itself; their exit codes."""
    deadline = time.monotonic() + timeout
    codes = {}
    for name, m in machines.items():
        try:
            codes[name] = m.proc.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            case.fail("%s did not end within %d s\n%s" % (name, timeout, m.report()))
    return codes
