"""Link-time offsets of the image's symbols, as the build wrote them."""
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
