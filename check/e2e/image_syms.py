"""Link-time offsets of the image's symbols, as the build wrote them."""
from harness import build_dir


def image_syms():
    syms = {}
    with open(build_dir() / "image.syms") as f:
        for line in f:
            value, name = line.split()
            syms[name] = int(value, 16)
    return syms
