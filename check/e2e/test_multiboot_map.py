"""The memory size and map after a multiboot start are the ones a floppy
start finds from the BIOS, at 64 MB, 3 GB and 6 GB: QEMU's multiboot loader
hands over the firmware's map, and the tester, which still reaches the BIOS,
checks that the two agree; the status line names each map's source.  The
big guests only reach the start-up screen."""
import struct
import unittest

import boot_media
from harness import Machine
from image_syms import layout
from tester import Tester

BANNER = "Sievetron+ v1.50"
RULE = " " + "-" * 77
AGREES = "Memory map from the boot loader, the same as the BIOS's"
CPU = "qemu32,+pae,+pse36"
# Offsets in `variables`, from the tester's own headers.
_VAR = layout()["variables"]
MEMMAP_COUNT, MEMMAP, MEM_PAGES, MEMMAP_CUT = (
    _VAR["memmap_count"], _VAR["memmap"], _VAR["mem_pages"], _VAR["memmap_cut"])


def start_up(m):
    m.wait_for(BANNER, timeout=120, row=0)
    m.wait_for(RULE, timeout=120, row=11)
    t = Tester(m)
    var = t.syms["variables"]
    raw = t._stopped(lambda base: m.pmem(base + var, _VAR["size"]))
    n = struct.unpack_from("<i", raw, MEMMAP_COUNT)[0]
    return {
        "map": [struct.unpack_from("<II", raw, MEMMAP + 8 * i) for i in range(n)],
        "cuts": [struct.unpack_from("<HH", raw, MEMMAP_CUT + 4 * i) for i in range(n)],
        "pages": struct.unpack_from("<I", raw, MEM_PAGES)[0],
        # The size, not the speed measured beside it; the note on PAE.
        "rows": [m.screen()[4][:15], m.screen()[6]],
        "label": m.screen()[10][29:37],
    }


class MultibootMap(unittest.TestCase):
    def test_loader_and_bios_maps_agree(self):
        for memory in (64, "3G", "6G"):
            with self.subTest(memory=memory):
                with Machine(memory=memory, cpu=CPU, timeout=240) as m:
                    floppy = start_up(m)
                with Machine(memory=memory, cpu=CPU, timeout=240,
                             boot=boot_media.kernel("")) as m:
                    loader = start_up(m)
                    self.assertEqual(m.screen()[14].rstrip(), AGREES, m.report())
                self.assertGreater(floppy["pages"], 0)
                # The same map, each named after where it came from.
                self.assertEqual((floppy.pop("label"), loader.pop("label")),
                                 ("e820-Std", "Ldr-Std "))
                self.assertEqual(loader, floppy)


if __name__ == "__main__":
    unittest.main()
