"""What the build's targets build, read from the make graph of a freshly
configured tree (nothing is compiled): the default target, which `make
image` builds, holds the images a machine boots and none of the tests'
programs; `floppy`, which `make run` builds and boots, only the floppy's
pieces; the target `tests`, which `make test` builds, every program the
tests run or only compile, and the test images.  Every target of ours
compiles and assembles with warnings as errors, GoogleTest's do not."""
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
# A node of CMakeFiles/Makefile2: "<dir>/CMakeFiles/<target>.dir/all".
NODE = re.compile(r"(?:(.*)/)?CMakeFiles/([^/]+)\.dir/all")
# What a machine boots, or what is written beside it: the default target's.
FLOPPY = {"image.elf", "bootsect.elf", "setup.elf", "launcher.elf", "floppy"}
SHIPPED = FLOPPY | {"image-serial.elf", "serial_floppy", "mbr.elf", "bootx64.elf", "efi_app",
                    "media"}
# Image variants that only the tests boot.
TEST_IMAGES = {"image-fade.elf", "mbr-chs.elf", "test_images"}


def make_graph(build):
    """The edges of the make graph: node -> the nodes it needs first."""
    edges = {}
    for line in (Path(build) / "CMakeFiles" / "Makefile2").read_text().splitlines():
        m = re.fullmatch(r"(\S+): (\S+/all)", line)
        if m and (m.group(1) == "all" or m.group(1).endswith("/all")):
            edges.setdefault(m.group(1), []).append(m.group(2))
    return edges


def targets(nodes):
    """The (directory, target) pairs among the nodes; "" the top directory."""
    found = (NODE.fullmatch(n) for n in nodes)
    return {(m.group(1) or "", m.group(2)) for m in found if m}


def reached(edges, start):
    """The targets that building `start` builds."""
    seen, todo = set(), [start]
    while todo:
        node = todo.pop()
        if node not in seen:
            seen.add(node)
            todo += edges.get(node, [])
    return targets(seen)


def names(pairs):
    return {name for _, name in pairs}


class BuildGraph(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = tempfile.mkdtemp(prefix="sievetron-graph-")
        r = subprocess.run(["cmake", "-G", "Unix Makefiles", "-S", str(SOURCE), "-B", cls.build],
                           capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            shutil.rmtree(cls.build, True)
            raise AssertionError("cmake failed:\n" + r.stdout + r.stderr)
        cls.edges = make_graph(cls.build)
        every = set(cls.edges) | {n for deps in cls.edges.values() for n in deps}
        cls.every = targets(every)
        # Everything defined under check/ and GoogleTest: the tests' programs.
        cls.test_programs = {t for t in cls.every
                             if t[0].startswith("check/") or t[0].startswith("googletest")}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build, True)

    def test_the_default_target_builds_the_images_and_no_test_and_floppy_the_floppy(self):
        built = reached(self.edges, "all")
        self.assertLessEqual(SHIPPED, names(built))
        self.assertEqual(sorted(built & self.test_programs), [])
        self.assertEqual(sorted(names(built) & TEST_IMAGES), [])
        self.assertEqual(names(reached(self.edges, "CMakeFiles/floppy.dir/all")), FLOPPY)

    def test_the_tests_target_builds_every_test_program_and_image(self):
        built = reached(self.edges, "CMakeFiles/tests.dir/all")
        # Every unit test, fuzzer, benchmark and end-to-end helper of ours.
        ours = {t for t in self.test_programs if t[0].startswith("check/")}
        self.assertGreater(len(ours), 10)
        self.assertEqual(sorted(ours - built), [])
        self.assertLessEqual({"bench_wide", "bench_cpus", "e2e_layout", "gtest_main"},
                             names(built))
        self.assertLessEqual(SHIPPED | TEST_IMAGES, names(built))

    def test_warnings_are_errors_on_our_targets_only(self):
        flags = {}
        for path in Path(self.build).rglob("flags.make"):
            target = str(path.parent.relative_to(self.build))
            lines = path.read_text().splitlines()
            flags[target] = {l.split(" = ")[0]: l for l in lines if "_FLAGS = " in l}
        ours = {t: f for t, f in flags.items() if not t.startswith("googletest")}
        self.assertIn("CMakeFiles/image.elf.dir", ours)
        for target, f in sorted(ours.items()):
            with self.subTest(target):
                self.assertIn(" -Werror", f.get("CXX_FLAGS", " -Werror"))
                self.assertIn("-Wa,--fatal-warnings", f.get("ASM_FLAGS", "-Wa,--fatal-warnings"))
        self.assertIn("-Wextra", ours["CMakeFiles/image.elf.dir"]["CXX_FLAGS"])
        gtest = [f["CXX_FLAGS"] for t, f in flags.items() if t.startswith("googletest")]
        self.assertTrue(gtest)
        self.assertFalse([f for f in gtest if "-Werror" in f.split()])


if __name__ == "__main__":
    unittest.main()
