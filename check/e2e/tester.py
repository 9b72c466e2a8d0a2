"""Reading and steering the running tester from outside, through guest RAM.

The tester keeps its state in `variables`, `run` and `error_state` inside its
image, which runs at 0x2000 and, while the first 640 KB are tested, at 0x200000 (at 0x100000 on a
machine whose RAM ends before 2 MB plus the image), or at the places a UEFI
start chose from the firmware's map.  The idle copy is
memory under test, so a field is read from and written to the running copy
only, found from the instruction pointer with the machine stopped.
"""
import re
import struct
import time

from image_syms import image_syms, layout

LOW, HIGH, SMALL_HIGH = 0x2000, 0x200000, 0x100000


# The routines that copy the image between its places and enter the copy.
# While one runs, the state is on its way from one copy to the other: a
# field written then may land in the copy being left, and be lost.
MOVING = ("memmove", "copy_and_enter", "move_to", "move_and_enter", "enter_image")


class Tester:
    def __init__(self, machine, places=(LOW, SMALL_HIGH, HIGH)):
        """places: the copies' run addresses, the low one first; after a
        UEFI start on firmware that keeps low memory, the ones its start-up
        note names."""
        self.m = machine
        self.places = tuple(places)
        self.syms = image_syms()
        # Link-time offset of each field by name: `variables` first, then
        # the run state (where `bail` is) and the errors' (the counts, the
        # report mode).
        records = layout()
        self.fields = {}
        for record in ("error_state", "run", "variables"):
            self.fields.update({f: self.syms[record] + off
                                for f, off in records[record].items() if f != "size"})
        addrs = sorted(set(self.syms.values()))
        self._moving = [(self.syms[n], min(a for a in addrs if a > self.syms[n]))
                        for n in MOVING if n in self.syms]

    def _eip(self):
        regs = self.m.hmp("info registers")
        return int(re.search(r"EIP=([0-9a-f]+)", regs).group(1), 16)

    def running_base(self, eip=None):
        """Run address of the copy that runs, from the instruction pointer;
        the machine must be stopped."""
        eip = self._eip() if eip is None else eip
        for base in self.places[1:]:
            if base <= eip < base + 0x100000:
                return base
        return self.places[0]

    def moving(self, eip):
        """Whether the image is being moved: EIP in the mover's routines, or
        outside every copy (the mover's copy loop runs below both blocks)."""
        size = self.syms["_end"]
        inside = [b for b in self.places if b <= eip < b + size]
        return not inside or any(s <= eip - b < e for b in inside for s, e in self._moving)

    def _stopped(self, work):
        """Runs work(base) with the machine stopped outside a move of the
        image; base is the run address of the copy that was running."""
        for _ in range(200):
            self.m.command("stop")
            eip = self._eip()
            if not self.moving(eip):
                break
            self.m.command("cont")
            time.sleep(0.005)
        else:
            self.m.command("stop")
            eip = self._eip()
        try:
            return work(self.running_base(eip))
        finally:
            self.m.command("cont")

    def read(self, field, base=None):
        """A field (or a global by its symbol) of the running copy; pass
        `base` when the caller has already stopped the machine and knows
        which copy runs."""
        addr = self.fields[field] if field in self.fields else self.syms[field]
        if base is not None:
            return struct.unpack("<i", self.m.pmem(base + addr, 4))[0]
        return self._stopped(lambda b: struct.unpack("<i", self.m.pmem(b + addr, 4))[0])

    def write_fields(self, values):
        """Writes {field: value} and {symbol: value} for globals, at once."""
        def work(base):
            for name, value in values.items():
                off = self.fields[name] if name in self.fields else self.syms[name]
                self.m.write_phys(base + off, struct.pack("<I", value & 0xFFFFFFFF))
        self._stopped(work)

    def write(self, field, value):
        self.write_fields({field: value})

    def steer(self, values, kept, timeout=60):
        """Writes `values` until two later reads find the fields named in
        `kept` holding them: the image moves between its two copies from
        window to window, and a write that lands in the copy being left is
        lost."""
        want = {f: v for f, v in values.items() if f in kept}

        def written():
            self.write_fields(values)
            for _ in range(2):
                time.sleep(0.3)
                if any(self.read(f) != v for f, v in want.items()):
                    return False
            return True
        self.m.wait_until(written, timeout, "the tester to take %s" % want)

    def select_test(self, row):
        """What the menu does for a test selection: set it and bail."""
        self.write_fields({"sel_test": row, "cur_test": -1, "pass_count": -1, "bail": 1})

    def error_lines(self):
        """The error lines of rows 14 to 23 as (page, offset, good, bad, bits, count)."""
        out = []
        for row in self.m.screen()[14:24]:
            try:
                out.append((int(row[11:19], 16), int(row[19:22], 16), int(row[36:44], 16),
                            int(row[46:54], 16), int(row[56:64], 16), int(row[66:71])))
            except ValueError:
                continue
        return out
