"""The include-direction check on small planted trees: it passes a tree
that includes downward only and fails on an upward include, a circle of
modules within a folder and an include of no floor."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import check_includes  # noqa: E402

# A tree that keeps to the floors: each file includes only downward or
# within its folder, and no two modules of a folder include each other.
CLEAN = {
    "hw/hw.h": "#pragma once\n#include <stdint.h>\n",
    "console/screen.h": '#include "hw/hw.h"\n',
    "console/screen.cpp": '#include "console/screen.h"\n#include "hw/hw.h"\n',
    "console/keyboard.cpp": '#include "console/screen.h"\n#include "screen.h"\n',
    "errors/error.cpp": '#include "console/screen.h"\n',
    "control/sequencer.cpp": '#include "errors/error.h"\n#include "config/menu.h"\n',
    "control/run_keys.S": '#include "startup/layout.h"\n',
    # The UEFI application: its own headers and the hand-over record.
    "efi/main.cpp": '#include "efi/efi.h"\n#include "startup/boot_info.h"\n',
    "efi/efi.h": "#pragma once\n",
    # Outside the image: anything goes.
    "check/unit/test_x.cpp": '#include "control/sequencer.h"\n',
    "boot/setup.S": '#include "control/x.h"\n',
}


class CheckIncludes(unittest.TestCase):
    def run_check(self, extra):
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**CLEAN, **extra}.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
            return check_includes.check(root)

    def test_downward_includes_pass(self):
        self.assertEqual(self.run_check({}), [])

    def test_failures_name_the_file_and_the_floors(self):
        cases = [
            # An upward include, with and without the folder in front.
            ({"console/screen.cpp": '#include "config/menu.h"\n'},
             "console/screen.cpp includes config/menu.h: up from console to config"),
            ({"hw/hw.h": '  # include "startup/layout.h"\n'},
             "hw/hw.h includes startup/layout.h: up from hw to startup"),
            ({"errors/badram.cpp": '#include "../control/sequencer.h"\n'},
             "errors/badram.cpp includes control/sequencer.h: up from errors to control"),
            # Two modules of one folder that need each other.
            ({"console/screen.cpp": '#include "console/keyboard.h"\n'},
             "modules include each other in a circle: console/keyboard -> console/screen"),
            # A circle of three, through headers.
            ({"errors/a.h": '#include "errors/b.h"\n', "errors/b.h": '#include "errors/c.h"\n',
              "errors/c.cpp": '#include "errors/a.h"\n'},
             "modules include each other in a circle: errors/a -> errors/b -> errors/c"),
            ({"state/variables.h": '#include "boot/layout.h"\n'},
             "state/variables.h includes boot/layout.h, which is on no floor"),
            # The UEFI application reaching into the image, the image
            # reaching into it, and a circle of its own.
            ({"efi/mem.cpp": '#include "console/screen.h"\n'},
             "efi/mem.cpp includes console/screen.h: the UEFI application takes only "
             "startup/boot_info.h, startup/layout.h, startup/mem_info.h, startup/run_places.h "
             "of the image"),
            ({"control/sequencer.cpp": '#include "efi/efi.h"\n'},
             "control/sequencer.cpp includes efi/efi.h, which is on no floor"),
            ({"efi/efi.h": '#include "efi/main.h"\n', "efi/main.h": '#include "efi/efi.h"\n'},
             "modules include each other in a circle: efi/efi -> efi/main"),
        ]
        for extra, expected in cases:
            problems = self.run_check(extra)
            self.assertEqual(problems, [expected], extra)

    def test_exit_status(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "hw"))
            with open(os.path.join(root, "hw", "hw.h"), "w") as f:
                f.write('#include "control/mover.h"\n')
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                self.assertEqual(check_includes.main(["x", root]), 1)
                os.remove(os.path.join(root, "hw", "hw.h"))
                self.assertEqual(check_includes.main(["x", root]), 0)
            self.assertIn("error: hw/hw.h includes control/mover.h: up from hw to control", out.getvalue())


if __name__ == "__main__":
    unittest.main()
