"""README.md against what it describes: the tests= table holds every row
of the test table (algos/test_table.cpp) by its number and title, and the
USB disk image's size is the one the build writes."""
import os
import re
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SIEVETRON_BUILD")


def read(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as f:
        return f.read()


class Readme(unittest.TestCase):
    def setUp(self):
        self.text = read("README.md")

    def test_the_test_numbers_and_names(self):
        table = read("algos", "test_table.cpp")
        rows = table[table.index("TestRow tseq[] = {"):]
        titles = re.findall(r'"\[([^\]]*)\] *"', rows)
        self.assertEqual(len(titles), 11)
        shown = dict(re.findall(r"^  \| +(\d+) \| ([^|]*?) *\|$", self.text, re.M))
        self.assertEqual(shown, {str(n): t for n, t in enumerate(titles)})

    @unittest.skipUnless(BUILD, "needs SIEVETRON_BUILD")
    def test_the_usb_images_size(self):
        said = re.search(r"`build/sievetron-usb.img` is an? (\d+) MB", self.text)
        self.assertIsNotNone(said)
        size = os.path.getsize(os.path.join(BUILD, "sievetron-usb.img"))
        self.assertEqual(int(said.group(1)) << 20, size)


if __name__ == "__main__":
    unittest.main()
