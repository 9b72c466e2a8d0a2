"""Link-time offsets of the image's symbols, the layout of its records and
the rows of its test table, as the build wrote them."""
import json
import struct

from harness import build_dir


def image_syms(variant=""):
    """variant names a build variant's folder ("serial", "fade"): its image
    is built with other options, so its symbols may sit elsewhere."""
    syms = {}
    with open(build_dir() / variant / "image.syms") as f:
        for line in f:
            value, name = line.split()
            syms[name] = int(value, 16)
    return syms


def layout():
    """{record: {field: offset, "size": bytes}} of the records read from
    outside, from the tester's own headers (build/layout.json)."""
    with open(build_dir() / "layout.json") as f:
        return json.load(f)


def test_rows():
    """(routine, flags) of each row of the test table, the routine by its
    symbol name, read from the flat image as linked (its pointers are
    link-time offsets)."""
    syms, rows = image_syms(), layout()["test_row"]
    names = {value: name for name, value in syms.items()}
    image = (build_dir() / "image.bin").read_bytes()
    out = []
    # The table ends with a row that has no title.
    for at in range(syms["tseq"], len(image), rows["size"]):
        if struct.unpack_from("<I", image, at + rows["title"])[0] == 0:
            break
        run = struct.unpack_from("<I", image, at + rows["run"])[0]
        out.append((names.get(run), struct.unpack_from("<H", image, at + rows["flags"])[0]))
    return out


def test_routines():
    return [run for run, _ in test_rows()]


def pass_rows():
    """The rows of the default sequence, in the order it runs them."""
    in_pass = layout()["limits"]["row_in_pass"]
    return [i for i, (_, flags) in enumerate(test_rows()) if flags & in_pass]


def rows_running(*routines):
    """The rows whose routine is one of `routines`, in table order."""
    return tuple(i for i, name in enumerate(test_routines()) if name in routines)
