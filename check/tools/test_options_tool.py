"""The option tool: it takes, refuses and ignores words as the tester does
(one table of cases for both), writes the block and prints it back in every
medium the build writes, keeps the disk boot record's checks right, and
leaves a file alone when a word is refused."""
import importlib.machinery
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
TOOL = os.path.join(ROOT, "tools", "sievetron-options")
CASES = os.path.join(ROOT, "check", "option_cases.txt")
BUILD = os.environ.get("SIEVETRON_BUILD")
# Each medium with the copies of the tester it holds: the disk and CD images
# carry one for the BIOS start and one inside the UEFI application.
MEDIA = {"sievetron.img": 1, "sievetron-720k.img": 1, "sievetron-usb.img": 2,
         "sievetron.iso": 2, "sievetron.exe": 1, "sievetron.bin": 1,
         "sievetron-efi.img": 1, "BOOTX64.EFI": 1}


def load_tool():
    loader = importlib.machinery.SourceFileLoader("sievetron_options", TOOL)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


tool = load_tool()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*args):
    r = subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout, r.stderr


def fake_image(text=b""):
    """A file with one block, some bytes around it."""
    room = 512
    block = tool.MAGIC + struct.pack("<I", room) + text + bytes(room - len(text))
    return bytes(range(256)) * 8 + block + b"\xff" * 700


def boot_record_holds(data):
    """The disk boot record's sum and CRC match what it checks."""
    span = tool.boot_record_span(data)
    want = (struct.unpack_from("<H", data, tool.MBR_IMAGE_SUM)[0],
            struct.unpack_from("<I", data, tool.MBR_CRC)[0])
    start, end, part_start = span
    body = bytes(data[start:end])
    got = (sum(struct.unpack_from("<%dH" % (len(body) // 2), body)) & 0xFFFF,
           zlib.crc32(body, part_start) & 0xFFFFFFFF)
    return got == want


class Rules(unittest.TestCase):
    def test_the_shared_table_of_words(self):
        n = 0
        with open(CASES) as f:
            for line in f:
                if not line.strip() or line.startswith("#"):
                    continue
                outcome, word = line.split()
                self.assertEqual(tool.classify(word), outcome, word)
                n += 1
        self.assertGreater(n, 40)


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sievetron-options-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def file(self, data, name="x.img"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_write_read_back_and_empty(self):
        path = self.file(fake_image())
        self.assertEqual(run(path), (0, "\n", ""))
        code, out, _ = run(path, "  log\tpasses=2   console=ttyS0,115200 ")
        self.assertEqual((code, out), (0, "log passes=2 console=ttyS0,115200\n"))
        self.assertEqual(run(path)[1], "log passes=2 console=ttyS0,115200\n")
        # A shorter text leaves nothing of the longer one behind.
        run(path, "nokeys")
        with open(path, "rb") as f:
            data = f.read()
        at = data.find(tool.MAGIC) + tool.TEXT_AT
        self.assertEqual(data[at:at + 512], b"nokeys" + bytes(506))
        self.assertEqual(run(path, ""), (0, "\n", ""))

    def test_refused_words_leave_the_file_alone(self):
        path = self.file(fake_image(b"log"))
        before = read(path)
        for words, shown in (("log passes=0", "refused: passes=0 (malformed)"),
                             ("exitport=244", "refused: exitport=244 (malformed)"),
                             ("quiet log", "refused: quiet (not an option)"),
                             ("tests=" + "1," * 300 + "1", "the block holds 511"),
                             ("log \x01", "printable ASCII")):
            code, out, err = run(path, words)
            self.assertEqual(code, 1, words)
            self.assertIn(shown, err)
            self.assertEqual(out, "")
            self.assertEqual(read(path), before)

    def test_files_without_a_block(self):
        self.assertEqual(run(self.file(b"\x00" * 4096))[0], 2)
        self.assertEqual(run(os.path.join(self.dir, "missing.img"))[0], 2)
        # A magic at the very end, its room beyond the file: no block.
        self.assertEqual(run(self.file(b"\x00" * 100 + tool.MAGIC + b"\x00\x02"))[0], 2)

    @unittest.skipUnless(BUILD, "needs SIEVETRON_BUILD")
    def test_every_medium_of_the_build(self):
        words = "console=ttyS0,115200 log passes=1 onpass=off exitport=0xf4"
        for name, copies in MEDIA.items():
            path = os.path.join(self.dir, name)
            shutil.copyfile(os.path.join(BUILD, name), path)
            with open(path, "rb") as f:
                self.assertEqual(len(tool.blocks(f.read())), copies, name)
            self.assertEqual(run(path, words), (0, words + "\n", ""), name)
            self.assertEqual(run(path)[1], words + "\n", name)
            with open(path, "rb") as f:
                data = f.read()
            if tool.boot_record_span(data):
                self.assertTrue(boot_record_holds(data), name)
            with open(os.path.join(BUILD, name), "rb") as f:
                original = f.read()
            # Only the block's bytes and the boot record's checks changed.
            changed = [i for i in range(len(data)) if data[i] != original[i]]
            texts = [at + tool.TEXT_AT for at, _ in tool.blocks(data)]
            self.assertTrue(all(any(at <= i < at + 512 for at in texts)
                                or tool.MBR_IMAGE_SUM <= i < tool.MBR_CRC + 4
                                for i in changed), name)


if __name__ == "__main__":
    unittest.main()
