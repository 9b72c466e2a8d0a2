"""The memory size and map the tester finds in QEMU agree with the E820 map
the BIOS reports (SeaBIOS prints it on its debug port), at 64 MB, 512 MB,
3 GB and 6 GB; exceptions still reach the handler after the real-mode call;
and the real-mode call works at the boot address and at the 2 MB run
address, where real mode cannot reach the image."""
import os
import re
import socket
import struct
import tempfile
import time
import unittest

from harness import Machine
from image_syms import image_syms, layout

LOW = 0x2000
HIGH = 0x200000
# Offsets in `variables`.
_VAR = layout()["variables"]
MEMMAP_COUNT, MEMMAP = _VAR["memmap_count"], _VAR["memmap"]
MEM_PAGES, MEMMAP_CUT = _VAR["mem_pages"], _VAR["memmap_cut"]


def bios_e820(path):
    """The last E820 map SeaBIOS printed: [(start, end, type)]."""
    with open(path, encoding="latin1") as f:
        text = f.read()
    blocks = text.split("e820 map has")
    if len(blocks) < 2:
        return None
    return [(int(a, 16), int(b, 16), int(t)) for a, b, t in
            re.findall(r"^\s*\d+: ([0-9a-f]{16}) - ([0-9a-f]{16}) = (\d+)", blocks[-1], re.M)]


def usable_bytes(e820):
    """The whole words of RAM as [start, end) in bytes, nothing tested
    between 640 KB and 1 MB."""
    ranges = []
    for start, end, kind in e820:
        if kind != 1:
            continue
        if 0xA0000 < start <= 0xFFFFF:
            if end <= 0xFFFFF:
                continue
            start = 0x100000
        if 0xA0000 < end <= 0xFFFFF:
            end = 0xA0000
        start, end = (start + 3) & ~3, end & ~3
        if end > start:
            ranges.append((start, end))
    return sorted(ranges)


def size_text(pages):
    """A page count as the screen shows sizes: 4 digits and a unit."""
    if pages * 4 < 9999:
        return "%4dK" % (pages * 4)
    if pages // 256 < 9999:
        return "%4dM" % ((pages + 128) // 256)
    return "%4dG" % ((pages + (1 << 17)) // (1 << 18))


class Gdb:
    """Just enough of QEMU's gdb stub to stop at an address and make a call."""

    def __init__(self, path, timeout=20.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(str(path))
        self.pending = b""
        self.packet("?")
        time.sleep(0.2)
        self.pending = b""
        self.sock.setblocking(False)
        try:
            while self.sock.recv(65536):
                pass
        except BlockingIOError:
            pass
        self.sock.settimeout(timeout)

    def send(self, data):
        body = data.encode()
        self.sock.sendall(b"$%s#%02x" % (body, sum(body) & 0xFF))

    def reply(self):
        while not re.search(rb"\$[^#]*#..", self.pending):
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("gdb stub closed")
            self.pending += chunk
        found = re.search(rb"\$([^#]*)#..", self.pending)
        self.pending = self.pending[found.end():]
        self.sock.sendall(b"+")
        return found.group(1).decode()

    def packet(self, data):
        self.send(data)
        return self.reply()

    def regs(self):
        return list(struct.unpack("<16I", bytes.fromhex(self.packet("g")[:128])))

    def set_regs(self, regs):
        raw = self.packet("g")
        new = struct.pack("<16I", *regs).hex() + raw[128:]
        assert self.packet("G" + new) == "OK"

    def read(self, addr, n):
        return bytes.fromhex(self.packet("m%x,%x" % (addr, n)))

    def write(self, addr, data):
        assert self.packet("M%x,%x:%s" % (addr, len(data), data.hex())) == "OK"

    def run_to(self, addr):
        """Continue until EIP reaches addr; returns the registers there."""
        assert self.packet("Z0,%x,1" % addr) == "OK"
        self.send("c")
        stop = self.reply()
        assert stop.startswith(("T", "S")), stop
        assert self.packet("z0,%x,1" % addr) == "OK"
        return self.regs()

    def close(self):
        self.sock.close()


# i386 register order in the stub: eax ecx edx ebx esp ebp esi edi eip eflags
EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI, EIP, EFLAGS = range(10)


class MemoryMap(unittest.TestCase):
    def check_size(self, memory, cpu="qemu32"):
        fd, dbg = tempfile.mkstemp(prefix="sievetron-seabios-")
        os.close(fd)
        # SeaBIOS prints its E820 map on the debug port.
        debugcon = ["-chardev", "file,id=dbg,path=%s" % dbg,
                    "-device", "isa-debugcon,iobase=0x402,chardev=dbg"]
        try:
            with Machine(memory=memory, cpu=cpu, timeout=240, extra_args=debugcon, gdb=True) as m:
                m.wait_for("e820-Std", timeout=120, row=10)
                e820 = bios_e820(dbg)
                self.assertTrue(e820, "no E820 map from the BIOS")
                expect = usable_bytes(e820)
                pages = sum((b - a) // 4096 for a, b in expect)
                m.wait_for("Memory  : " + size_text(pages), timeout=10, row=4)
                self.assertEqual(m.screen()[10][29:37], "e820-Std")

                # The map in the running image's own record, read at the
                # start of a unit at the low address: while window 1 is
                # tested from 2 MB, the low copy is memory under test.
                syms = image_syms()
                base = LOW + syms["variables"]
                got = {}

                def at_hit(addr, packet):
                    if got:
                        return
                    count = struct.unpack("<i", bytes.fromhex(packet("m%x,4" % (base + MEMMAP_COUNT))))[0]
                    raw = bytes.fromhex(packet("m%x,%x" % (base + MEMMAP, 8 * count)))
                    cut = bytes.fromhex(packet("m%x,%x" % (base + MEMMAP_CUT, 4 * count)))
                    # The pages of each entry less the bytes of its first
                    # and last page the firmware left out.
                    got["map"] = []
                    for i in range(count):
                        first, end = struct.unpack_from("<II", raw, 8 * i)
                        head, tail = struct.unpack_from("<HH", cut, 4 * i)
                        got["map"].append((first * 4096 + head, end * 4096 - tail))
                    got["pages"] = struct.unpack("<I", bytes.fromhex(packet("m%x,4" % (base + MEM_PAGES))))[0]
                    return True

                # A unit at the low address can be a minute away at 3 GB under a
                # loaded host: the first window of the sequence is tested from 2 MB.
                m.breakpoint_hits([LOW + syms["do_test"]], 90, at_hit)
                self.assertEqual(got["map"], expect, "memmap at %d MB" % (m.ram_bytes >> 20))
                self.assertEqual(got["pages"], pages)

                # The protected-mode IDT is back: an exception is caught.
                m.raise_exception(0x1000)
                m.wait_for("Unexpected Interrupt - Halting", timeout=20, row=12)
        finally:
            os.unlink(dbg)

    def test_64mb(self):
        self.check_size(64)

    def test_512mb(self):
        self.check_size(512)

    def test_3gb(self):
        self.check_size("3G")

    def test_6gb(self):
        self.check_size("6G", cpu="qemu32,+pse36")

    def call_query_at(self, m, run):
        """Stops the tester as it enters do_test at run address `run`, calls
        query_pcbios from there and returns to where it was."""
        syms = image_syms()
        gdb = Gdb(m._gdb_path)
        try:
            regs = gdb.run_to(run + syms["do_test"])
            info = run + syms["mem_info"]
            gdb.write(info, b"\xee" * 12)
            back = 0x800  # jmp $ in free low memory, as the call's return
            gdb.write(back, b"\xeb\xfe")
            call = list(regs)
            call[ESP] -= 4
            gdb.write(call[ESP], struct.pack("<I", back))
            call[EIP] = run + syms["query_pcbios"]
            gdb.set_regs(call)
            after = gdb.run_to(back)
            self.assertEqual(after[EAX], 1)
            for r, name in ((EBX, "ebx"), (EBP, "ebp"), (ESI, "esi"), (EDI, "edi")):
                self.assertEqual(after[r], regs[r], name)
            self.assertEqual(after[ESP], regs[ESP], "esp")
            self.assertEqual(after[EFLAGS] & 0x600, regs[EFLAGS] & 0x600, "IF and DF")
            e88, e801, count = struct.unpack("<III", gdb.read(info, 12))
            table = gdb.read(info + 12, 20 * count)
            gdb.set_regs(regs)
            gdb.send("c")
        finally:
            gdb.close()
        return e88, e801, [struct.unpack_from("<QQI", table, 20 * i) for i in range(count)]

    def test_query_at_the_boot_and_the_high_address(self):
        with Machine(memory=64, gdb=True, paused=True) as m:
            boot = self.call_query_at(m, 0x10000)
            high = self.call_query_at(m, HIGH)
            for e88, e801, table in (boot, high):
                self.assertGreater(e801, 60 * 1024)
                self.assertEqual(table[0], (0, 0x9FC00, 1))
                self.assertIn((0x100000, 0x3EE0000, 1), table)
            self.assertEqual(boot, high)
            # The run goes on, and the exception path still works.
            m.wait_for(" " + "-" * 77, timeout=120, row=11)
            m.raise_exception(0x1000)
            m.wait_for("Unexpected Interrupt - Halting", timeout=20, row=12)


if __name__ == "__main__":
    unittest.main()
