"""The DOS program: its header and layout, and starting it as DOS would.

A boot floppy built by dosload/mkfloppy.py plays DOS: it loads
build/sievetron.exe at a chosen program segment prefix from the MZ header,
serves INT 21h functions 09h and 4Ch (everything printed also goes to COM1,
the exit shows as "EXIT nn"), and jumps in, in real mode or, standing in
for a memory manager, in virtual-8086 mode.
"""

import os
import shutil
import struct
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE / "dosload"))
sys.path.insert(0, str(HERE.parents[1] / "boot"))
import harness  # noqa: E402
from image_syms import image_syms  # noqa: E402
import mkfloppy  # noqa: E402
import mkimage  # noqa: E402

EXE = harness.build_dir() / "sievetron.exe"
IMG = harness.build_dir() / "sievetron.img"
SYMS = harness.build_dir() / "image.syms"

HEADER = 32
SETUP_IN_EXE = HEADER + 0x5F0 - 0x100

MSG_PM = "You cannot run Sievetron+ if the system already is in protected mode.\r\n"
MSG_JUMP = ("jmp far dword not found at setup offset 37h,\r\n"
            "(file offset 237h is not 66h, 0eah)\r\n"
            "please adjust and recompile sievetrl...\r\n")
MSG_LGDT = ("lgdt [...] not found at setup offset 0ch,\r\n"
            "(file offset 20ch is not 0fh, 01h, 16h)\r\n"
            "please adjust and recompile sievetrl...\r\n")


def image_entry(psp):
    """Where the launcher sends the setup's jump for a program at `psp`."""
    return (psp + 0x3F) * 16 + 0xA00


def setup_linear(psp):
    return (psp + 0x5F) * 16


def header(exe):
    names = ("last", "pages", "relocs", "hdr", "minx", "maxx", "ss", "sp", "csum", "ip",
             "cs", "lfarlc", "ovno")
    return dict(zip(names, struct.unpack_from("<13H", exe, 2)))


def module_bytes(h):
    """The load module's length as DOS computes it from the header."""
    return h["pages"] * 512 - (512 - h["last"] if h["last"] else 0) - h["hdr"] * 16


LOW = 0x2000
RULE = " " + "-" * 77


def patched(exe, changes):
    """A copy of the program with setup bytes replaced: {setup offset: bytes}."""
    exe = bytearray(exe)
    for off, data in changes.items():
        exe[SETUP_IN_EXE + off:SETUP_IN_EXE + off + len(data)] = data
    return bytes(exe)


def wait_started(m, entry, memory_line, setup=None):
    """Runs the machine from its start and checks that the tester was entered
    first at `entry`, that start-up ran exactly once, at the low run address,
    and that it found the memory a floppy boot finds.  Returns the 0x83 bytes
    of the patched setup at linear address `setup` as they were when the
    image was entered, before the tests overwrote them."""
    syms = image_syms()
    init = LOW + syms["init"]
    order, seen = [], {}

    def called(addr, packet):
        """Whether the CPU stands at addr just after a call to it: the return
        address on the stack follows a CALL rel32 whose target is addr.  The
        DOS copy's own start-up code may run at the low copy's address of
        init; that code is not entered by a call to it."""
        esp = struct.unpack("<I", bytes.fromhex(packet("g")[32:40]))[0]
        ret = struct.unpack("<I", bytes.fromhex(packet("m%x,4" % esp)))[0]
        code = bytes.fromhex(packet("m%x,5" % ((ret - 5) & 0xFFFFFFFF)))
        return code[0] == 0xE8 and (ret + struct.unpack_from("<i", code, 1)[0]) & 0xFFFFFFFF == addr

    def at_hit(addr, packet):
        if addr == init and not called(addr, packet):
            return
        order.append(addr)
        if addr == entry and setup is not None and "setup" not in seen:
            seen["setup"] = bytes.fromhex(packet("m%x,83" % setup))

    m.breakpoint_hits([entry, init], 40, at_hit)
    # Code of the low copy may lie at the DOS entry address too: only the
    # order tells the first entry from later calls.  Hits at init are
    # counted only when init was called.
    assert order[:1] == [entry] and order.count(init) == 1, \
        "entries %s\n%s" % ([hex(a) for a in order], m.report())
    m.wait_for(RULE, timeout=60, row=11)
    assert m.screen()[4][:15] == memory_line, m.report()
    return seen.get("setup")


def floppy_memory_line(memory=32):
    with harness.Machine(memory=memory) as m:
        m.wait_for(RULE, timeout=60, row=11)
        return m.screen()[4][:15]


def setUpModule():
    if not EXE.is_file():
        raise unittest.SkipTest("%s not built" % EXE)


class Layout(unittest.TestCase):
    def setUp(self):
        self.exe = EXE.read_bytes()
        self.h = header(self.exe)

    def test_header(self):
        exe, h = self.exe, self.h
        self.assertEqual(exe[:2], b"MZ")
        self.assertEqual(exe[0x1C:0x20], b"SIEV")
        self.assertEqual(module_bytes(h), len(exe) - HEADER)
        self.assertEqual({k: h[k] for k in ("relocs", "hdr", "csum", "ip", "cs", "lfarlc", "ovno")},
                         {"relocs": 0, "hdr": 2, "csum": 0, "ip": 0x100, "cs": 0xFFF0,
                          "lfarlc": 0, "ovno": 0})

    def test_memory_dos_gives(self):
        h = self.h
        module = module_bytes(h)
        alloc = ((module + 15) // 16 + h["minx"]) * 16   # from the load segment
        self.assertEqual(h["minx"], h["maxx"])
        self.assertGreaterEqual(h["minx"], 0x80)
        # The launcher's two pushes land below SS:SP: past the image, inside
        # what DOS allocated.
        self.assertGreaterEqual(h["ss"] * 16 + h["sp"] - 4, module)
        self.assertLessEqual(h["ss"] * 16 + h["sp"], alloc)
        # The entry code clears the image's zero-initialised area where DOS
        # put it, so that must lie inside the allocation too.
        syms = dict(reversed(l.split()) for l in SYMS.read_text().splitlines())
        self.assertLessEqual(0xDF0 - 0x100 + int(syms["_end"], 16), alloc)

    def test_pieces_as_on_the_floppy(self):
        img = IMG.read_bytes()
        rest = self.exe[HEADER + 0x2F0:]
        self.assertEqual(rest, img[:len(rest)])
        self.assertEqual(img[0x1F1], 4)      # the image follows at CS:0DF0
        self.assertEqual(len(rest), 512 + 2048 + (harness.build_dir() / "image.bin").stat().st_size)

    def test_build_refuses_a_setup_the_launcher_cannot_patch(self):
        img = IMG.read_bytes()
        boot, setup = img[:512], img[512:512 + 2048]
        image = (harness.build_dir() / "image.bin").read_bytes()
        launcher = self.exe[HEADER:HEADER + 0x2F0]
        for off, floppy_off in ((0x37, "0x237"), (0x0C, "0x20c")):
            with self.subTest(setup_offset=hex(off)):
                bad = setup[:off] + b"\x90" + setup[off + 1:]
                with self.assertRaises(SystemExit) as ctx:
                    mkimage.make_exe(launcher, boot, bad, image, len(image))
                self.assertIn(floppy_off, str(ctx.exception))


class FromDos(unittest.TestCase):
    """Each case boots the DOS-like loader with a program and watches."""

    @classmethod
    def setUpClass(cls):
        for tool in ("as", "ld", "setpriv", harness.QEMU):
            if not shutil.which(tool):
                raise unittest.SkipTest("%s not installed" % tool)
        cls.tmp = Path(tempfile.mkdtemp(prefix="sievetron-dos-"))
        cls.loader = mkfloppy.assemble_loader()
        cls.exe = EXE.read_bytes()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def boot(self, exe, psp, v86=False, cpu="qemu32", **kw):
        path = self.tmp / ("psp%04x%s.img" % (psp, "-v86" if v86 else ""))
        path.write_bytes(mkfloppy.floppy(exe, psp, v86, loader=self.loader))
        return harness.Machine(path, memory=32, cpu=cpu, timeout=120, **kw)

    def test_tester_starts(self):
        image_mem = 0x2000 + (harness.build_dir() / "image.bin").stat().st_size
        # The program's allocation must end below the stand-in loader: at
        # 0x3000, or lower where the image has grown beyond what fits there.
        h = header(self.exe)
        alloc = (module_bytes(h) + 15) // 16 + h["minx"]
        clear = min(0x3000, (mkfloppy.STAGE_END // 16 - 0x10 - alloc) & ~0xFF)
        cases = [
            # (PSP segment, CPU model, what the image's DOS place does to 0x2000)
            (clear, "qemu32", "clear of the low run address"),
            (0x0800, "qemu32", "overlaps the low run address from above"),
            (0x0100, "486", "overlaps the low run address from below"),
        ]
        memory_line = floppy_memory_line()
        for psp, cpu, what in cases:
            with self.subTest(psp=hex(psp), what=what), \
                    self.boot(self.exe, psp, cpu=cpu, gdb=True, paused=True) as m:
                here = setup_linear(psp) if setup_linear(psp) >= image_mem else None
                s = wait_started(m, image_entry(psp), memory_line, here)
                # No INT 21h call on the way: nothing after the loader's line.
                self.assertEqual(m.serial_text(), "DOSLOAD PSP %04x\r\n" % psp)
                if here is not None:
                    # The patched setup, as the image was entered.
                    self.assertEqual(struct.unpack_from("<I", s, 0x39)[0], image_entry(psp))
                    self.assertEqual(struct.unpack_from("<I", s, 0x7F)[0],
                                     setup_linear(psp) + 0x57)

    def test_refusals(self):
        jump_bad = {0x37: b"\x90\x90"}
        lgdt_bad = {0x0C: b"\x90\x90\x90"}
        cases = [
            # (what, setup changes, virtual-8086 mode, message)
            ("protected mode", {}, True, MSG_PM),
            ("far jump bytes", jump_bad, False, MSG_JUMP),
            ("GDT load bytes", lgdt_bad, False, MSG_LGDT),
            ("both: the jump is checked first", {**jump_bad, **lgdt_bad}, False, MSG_JUMP),
            ("GDT operand outside the setup", {0x0F: b"\xFE\x07"}, False, MSG_LGDT),
        ]
        psp = 0x0800
        for what, changes, v86, msg in cases:
            with self.subTest(what), self.boot(patched(self.exe, changes), psp, v86) as m:
                end = m.wait_serial("EXIT ", timeout=60)
                m.wait_serial("\r\n", since=end)
                self.assertEqual(m.serial_text(),
                                 "DOSLOAD PSP %04x\r\n%sEXIT 01\r\n" % (psp, msg))
                m.wait_for(msg.split("\r\n")[0])
                m.wait_for("EXIT 01")
                s = m.pmem(setup_linear(psp), 0x83)
                jump = struct.unpack_from("<I", s, 0x39)[0]
                gdt_base = struct.unpack_from("<I", s, 0x7F)[0]
                # The jump is patched before the GDT load is checked; the
                # GDT base only when nothing is refused.
                self.assertEqual(jump, image_entry(psp) if msg == MSG_LGDT else 0x10000)
                self.assertEqual(gdt_base, 0x90257)


if __name__ == "__main__":
    unittest.main()
