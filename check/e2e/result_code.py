"""The result code seen from outside, as a phone would read it: the text
cells drawn as modules (a full block two light modules, a half block one,
anything else two dark ones) or the framebuffer's picture as QEMU shows
it, each read by zbarimg; and the line taken apart into its fields."""
import subprocess

from harness import HarnessError

FULL, UPPER, LOWER = 0xDB, 0xDF, 0xDC
# A line's first words, and its bad pages' word.
TAG = "sievetron"
MEMMAP = "memmap="


def cells_pbm(cells, path, scale=4):
    """The 80 x 25 cells as an 80 x 50 module picture (plain PBM, 1 dark)."""
    rows = []
    for r in range(25):
        chars = [cells[2 * (80 * r + c)] for c in range(80)]
        top = ["0" if ch in (FULL, UPPER) else "1" for ch in chars]
        bottom = ["0" if ch in (FULL, LOWER) else "1" for ch in chars]
        for half in (top, bottom):
            line = " ".join(m for m in half for _ in range(scale))
            rows += [line] * scale
    path.write_text("P1\n%d %d\n%s\n" % (80 * scale, 50 * scale, "\n".join(rows)))
    return path


def zbar(path):
    """The QR codes zbarimg finds in a picture, as text; [] for none."""
    r = subprocess.run(["zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", str(path)],
                       capture_output=True, timeout=60)
    if r.returncode not in (0, 4):  # 4: nothing found
        raise HarnessError("zbarimg failed (%d): %s" % (r.returncode, r.stderr[-300:]))
    return [l for l in r.stdout.decode("latin-1").split("\n") if l]


def text_code(m):
    """The code on a text screen, or None while none can be read."""
    found = zbar(cells_pbm(m.screen_bytes(), m.tmp / "code.pbm"))
    return found[0] if found else None


def picture_code(m):
    """The code on the framebuffer's picture (QMP screendump), or None."""
    path = m.tmp / "code.ppm"
    m.command("screendump", {"filename": str(path)})
    found = zbar(path)
    return found[0] if found else None


def wait_code(m, read, timeout, what="the result code"):
    """Waits until a code can be read and holds a line of the tester."""
    got = []

    def readable():
        got[:] = [read(m)]
        return got[0] is not None and got[0].startswith(TAG + " ")
    m.wait_until(readable, timeout, what)
    return got[0]


def fields(line):
    """The line's words: the version, then key=value pairs; the memmap=
    ranges as a list, the count after them as "more"."""
    words = line.split(" ")
    out = {"tag": words[0], "version": words[1], "memmap": [], "more": 0}
    for i, w in enumerate(words[2:], 2):
        if w.startswith(MEMMAP):
            out["memmap"] = w[len(MEMMAP):].split(",")
        elif w.startswith("+") and words[i + 1:i + 2] == ["more"]:
            out["more"] = int(w[1:])
        elif "=" in w:
            k, _, val = w.partition("=")
            out[k] = val
    return out
