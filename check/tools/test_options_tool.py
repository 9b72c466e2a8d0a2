"""The option tool: it takes, refuses and ignores words as the tester does
(one table of cases for both), writes the block and prints it back in every
medium the build writes, keeps the disk boot record's checks right, and
leaves a file alone when a word is refused, when a write fails, and when
it could not reach every copy of the tester or the image was damaged."""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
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


def run(*args, limit=None):
    """The tool in a process of its own; `limit` caps the size of the files
    it may write, as a full disk would."""
    cap = limit and (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
    r = subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True,
                       timeout=60, preexec_fn=cap)
    return r.returncode, r.stdout, r.stderr


def run_here(*args):
    """The tool's main() in this process: (status, output, messages)."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        code = tool.main(list(args))
    return code, out.getvalue(), err.getvalue()


def table(kind=None):
    """The shared table's words as (outcome, word).  Its words may hold
    control characters and Unicode spaces as they are: to the tester only a
    space, a tab, CR and LF part words.  With `kind` ("accepts" or "range")
    its lines of that kind, as (first field, the rest)."""
    with open(CASES, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            fields = re.split("[ \t]+", line.strip(" \t\r\n"))
            if kind is None and fields[0] not in ("accepts", "range"):
                yield tuple(fields)
            elif kind == fields[0]:
                yield fields[1], " ".join(fields[2:])


def fake_image(text=b""):
    """A file with one block, some bytes around it."""
    room = 512
    block = tool.MAGIC + struct.pack("<I", room) + text + bytes(room - len(text))
    return bytes(range(256)) * 8 + block + b"\xff" * 700


def fake_disk(text=b""):
    """A disk image laid out as the build lays one out: a boot record that
    checks the BIOS copy of the tester it loads (setup sectors and image,
    a block inside), then a UEFI copy it does not check."""
    payload = fake_image(text)
    payload += bytes(-len(payload) % tool.SECTOR)
    lba, sects = 1, len(payload) // tool.SECTOR - tool.SETUP_SECTS
    mbr = bytearray(tool.SECTOR)
    struct.pack_into("<IHHI", mbr, tool.MBR_PAYLOAD_LBA, lba, sects, tool.word_sum(payload),
                     zlib.crc32(payload, lba - 1))
    mbr[tool.MBR_TABLE + 4] = tool.PART_TYPE
    mbr[510:512] = b"\x55\xaa"
    return bytes(mbr) + payload + fake_image(text)


def poke(data, at, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, at, value)
    return bytes(data)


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
        cases = list(table())
        for outcome, word in cases:
            self.assertEqual(tool.classify(word), outcome, ascii(word))
        self.assertGreater(len(cases), 40)

    def test_the_shared_table_of_ranges(self):
        # Empty or inverted on any machine: refused as the tester refuses
        # it, with what would be taken; a range that may hold memory goes.
        cases = list(table("range"))
        for outcome, words in cases:
            problem = tool.range_problem(words.split())
            self.assertEqual(problem is not None, outcome == "refused", words)
            if problem:
                self.assertIn("lower= must be below upper=", problem)
        self.assertGreater(len(cases), 8)
        self.assertIn("refused: lower=1m upper=1m: the range holds no memory",
                      tool.range_problem(["lower=1m", "upper=1m"]))

    def test_every_refusal_names_what_is_accepted(self):
        # The same texts as the tester's log, from the shared table, and
        # every option has one.
        accepts = dict(table("accepts"))
        self.assertEqual(accepts, tool.ACCEPTS)
        for words, shown in (
                ("passes=0", "refused: passes=0: passes= takes a number from 1 to 4294967295"),
                ("log=1", "refused: log=1: log takes the word alone, no value"),
                ("exitport=244", "refused: exitport=244: exitport= takes an I/O port from 0x1"
                 " to 0xffff"),
                ("pases=1", "refused: pases=1: not an option; the options are console= tests="
                 " lower= upper= wide= log nokeys passes= onpass= exitport= cpus= cpumode=")):
            self.assertEqual(tool.check_words(words), [shown], words)

    def test_each_word_of_the_table_given_to_the_tool(self):
        # What the command takes: a word the tester would not take is
        # refused whole, never split into words of its own.
        folder = tempfile.mkdtemp(prefix="sievetron-options-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "x.img")
        with open(path, "wb") as f:
            f.write(fake_image())
        # Python's own blanks that are none of the tester's, which the
        # table cannot hold (its C++ reader parts words at them).
        more = [("ignored", "log" + c + "nokeys") for c in "\v\f\x85\u2028\u2029"]
        for outcome, word in list(table()) + more:
            with self.subTest(word=ascii(word)):
                code, out, err = run_here(path, "log " + word)
                self.assertEqual(code, 0 if outcome == "taken" else 1, err)
                self.assertEqual(out, "log %s\n" % word if outcome == "taken" else "")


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
        for words, shown in (("log passes=0", "refused: passes=0: passes= takes a number"),
                             ("exitport=244", "refused: exitport=244: exitport= takes"),
                             ("quiet log", "refused: quiet: not an option"),
                             ("log lower=1m upper=1m", "refused: lower=1m upper=1m: the range"),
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

    def test_a_write_that_fails_leaves_the_image_as_it_was(self):
        # The new image goes into a file beside the old one and is renamed
        # over it: a full disk part way (the file size capped at 2 KB, the
        # block beyond it) or a failed rename leave the old file whole.
        path = self.file(fake_disk(b"log"))
        os.chmod(path, 0o604)
        before = read(path)
        code, out, err = run(path, "nokeys", limit=2048)
        self.assertEqual((code, out), (2, ""))
        self.assertIn("File too large", err)
        self.assertEqual(read(path), before)
        self.assertEqual(os.listdir(self.dir), ["x.img"])
        with unittest.mock.patch.object(tool.os, "replace", side_effect=OSError(28, "No room")):
            code, out, err = run_here(path, "nokeys")
        self.assertEqual((code, out), (2, ""))
        self.assertIn("No room", err)
        self.assertEqual(read(path), before)
        self.assertEqual(os.listdir(self.dir), ["x.img"])
        # Done, through a link: the link stays, the file keeps its mode.
        link = os.path.join(self.dir, "link.img")
        os.symlink("x.img", link)
        self.assertEqual(run(link, "nokeys"), (0, "nokeys\n", ""))
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.stat(path).st_mode & 0o7777, 0o604)
        self.assertEqual(sorted(os.listdir(self.dir)), ["link.img", "x.img"])
        self.assertTrue(boot_record_holds(read(path)))

    def test_an_image_it_cannot_write_whole(self):
        # A copy of the tester whose block is damaged would not get the
        # words; a boot record that no longer matches what it loads makes
        # an image that stops as damaged already.  Both are refused, and
        # reading them says so.
        disk = fake_disk(b"log")
        uefi_room = disk.rfind(tool.MAGIC) + tool.ROOM_AT
        cases = [
            ("no room", poke(disk, uefi_room, "<I", 0), "damaged"),
            ("one byte more room", poke(disk, uefi_room, "<I", 513), "damaged"),
            ("room past the end", poke(disk, uefi_room, "<I", 0xFFFFFFFF), "damaged"),
            ("cut in its room", disk[:uefi_room + 2], "damaged"),
            ("sum", poke(disk, tool.MBR_IMAGE_SUM, "<H", tool.word_sum(disk[512:4096]) ^ 1),
             "boot record"),
            ("crc", poke(disk, tool.MBR_CRC, "<I", 0), "boot record"),
            ("payload", poke(disk, 700, "<B", disk[700] ^ 0x10), "boot record"),
            ("record past the end", poke(disk, tool.MBR_IMAGE_SECTS, "<H", 0xFFFF), "boot record"),
        ]
        for name, data, shown in cases:
            with self.subTest(name):
                path = self.file(data)
                code, out, err = run(path, "nokeys")
                self.assertEqual((code, out), (2, ""))
                self.assertIn(shown, err)
                self.assertEqual(read(path), data)
                self.assertEqual(run(path)[0], 2)
        self.assertEqual(run(self.file(disk), "nokeys"), (0, "nokeys\n", ""))

    @unittest.skipUnless(BUILD, "needs SIEVETRON_BUILD")
    def test_a_damaged_uefi_copy_in_the_built_images(self):
        # Its block's magic or its room: the UEFI application is found by
        # its own header, so a block that is not found at all still counts.
        for name in ("sievetron-usb.img", "sievetron.iso"):
            data = read(os.path.join(BUILD, name))
            start, end, _ = tool.boot_record_span(data)
            uefi = [at for at, _ in tool.blocks(data) if not start <= at < end][0]
            for at, value in ((uefi, b"X"), (uefi + tool.ROOM_AT + 1, b"\x10")):
                with self.subTest(name, at=at - uefi):
                    path = self.file(data[:at] + value + data[at + 1:], name)
                    before = read(path)
                    code, out, err = run(path, "nokeys")
                    self.assertEqual((code, out), (2, ""))
                    self.assertIn("UEFI" if value == b"X" else "damaged", err)
                    self.assertEqual(read(path), before)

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
