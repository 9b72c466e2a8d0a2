"""Four processors in QEMU: all of them answer at start-up and run a job in
every unit, in whichever copy of the image runs it; fifty moves of the image
with all four leave every byte outside the memory under test as it was; an
exception on one of the others reaches the screen with its number; a
machine whose ACPI list of processors is missing or damaged falls back to
the MP table without a crash; a MADT that lists many more processors than
answer leaves the others stacks deep enough for an error report; and an
overflow of a processor's stack stops the run with a report."""
import re
import struct
import time
import unittest

from harness import Machine, build_dir, repo_root
from image_syms import image_syms, rows_running
from test_cpus import error_lines
from tester import HIGH, LOW, Tester

RULE = " " + "-" * 77
SMP4 = ["-smp", "4", "-accel", "tcg,thread=multi"]
CPUS = re.compile(r"CPUs: +(\d+)(.*)$")
MP_NOTE = "(MP table, no sound MADT)"
CPUS_RUN = "_Z8cpus_runjjPFviPvES_"
DISCOVER = "_Z13cpus_discoverv"


def booted(m, timeout=120):
    m.wait_for(RULE, timeout=timeout, row=11)


def cpus_line(m):
    """(count, note) from row 6, or None when the row names no processors."""
    found = CPUS.search(m.screen()[6])
    return (int(found.group(1)), found.group(2).strip()) if found else None


def cpu_jobs(t, n):
    """How many jobs each of the first n processors ran, in the running copy."""
    addr = t.syms["cpu_jobs"]
    return t._stopped(lambda base: list(struct.unpack("<%dI" % n, t.m.pmem(base + addr, 4 * n))))


def mp_table_cpus(m):
    """The enabled processor entries of the firmware's MP table, read from
    guest memory as the tester reads it (the pointer in 0xF0000 to 0xFFFFF)."""
    bios = m.pmem(0xF0000, 0x10000)
    at = next(i for i in range(0, len(bios), 16) if bios[i:i + 4] == b"_MP_")
    table = m.pmem(struct.unpack_from("<I", bios, at + 4)[0], 0x400)
    entries, off, n = struct.unpack_from("<H", table, 34)[0], 44, 0
    for _ in range(entries):
        if table[off] == 0:
            n += table[off + 3] & 1
            off += 20
        else:
            off += 8
    return n


def checksum_byte(data):
    return (-sum(data)) & 0xFF


def write_mp_table(m, ids, at=0x500000):
    """A configuration table listing processors `ids` (then one bus) at `at`,
    and the firmware's MP pointer turned to it."""
    body = b"".join(struct.pack("<BBBBII8x", 0, i, 0x14, 1 | (2 if k == 0 else 0), 0x663, 0)
                    for k, i in enumerate(ids)) + b"\x01\x00PCI   "
    head = bytearray(b"PCMP" + struct.pack("<HBB8s12sIHHIHBB", 44 + len(body), 4, 0, b"TESTOEM ",
                                           b"TESTPRODUCT ", 0, 0, len(ids) + 1, 0xFEE00000, 0, 0, 0))
    table = bytearray(head + body)
    table[7] = checksum_byte(table)
    m.write_phys(at, bytes(table))
    bios = m.read_phys(0xF0000, 0x10000)
    ptr = 0xF0000 + next(i for i in range(0, len(bios), 16) if bios[i:i + 4] == b"_MP_")
    fp = bytearray(m.read_phys(ptr, 16))
    struct.pack_into("<I", fp, 4, at)
    fp[10] = 0
    fp[10] = checksum_byte(fp)
    m.write_phys(ptr, bytes(fp))


def madt_listing(m, ids, at=0x500000):
    """A copy of the firmware's MADT at `at` whose processor entries are
    `ids` (all enabled), its other entries kept, and the RSDT's entry turned
    to it; returns whether there was a MADT to copy."""
    bios = m.read_phys(0xE0000, 0x20000)
    rsdp = next(i for i in range(0, len(bios), 16) if bios[i:i + 8] == b"RSD PTR ")
    rsdt = struct.unpack_from("<I", bios, rsdp + 16)[0]
    head = bytearray(m.read_phys(rsdt, 36))
    entries = bytearray(m.read_phys(rsdt + 36, struct.unpack_from("<I", head, 4)[0] - 36))
    for e in range(0, len(entries), 4):
        table = struct.unpack_from("<I", entries, e)[0]
        if m.read_phys(table, 4) != b"APIC":
            continue
        old = m.read_phys(table, m.read32(table + 4))
        body, off = bytearray(), 44
        while off + 2 <= len(old):
            if old[off] != 0:
                body += old[off:off + old[off + 1]]
            off += max(old[off + 1], 2)
        cpus = b"".join(struct.pack("<BBBBI", 0, 8, k, i, 1) for k, i in enumerate(ids))
        madt = bytearray(old[:44]) + cpus + body
        struct.pack_into("<I", madt, 4, len(madt))
        madt[9] = 0
        madt[9] = checksum_byte(madt)
        m.write_phys(at, bytes(madt))
        struct.pack_into("<I", entries, e, at)
        rsdt_all = head + entries
        rsdt_all[9] = 0
        rsdt_all[9] = checksum_byte(rsdt_all)
        m.write_phys(rsdt, bytes(rsdt_all))
        return True
    return False


def passes(m):
    text = m.screen()[10][56:61].strip()
    return int(text) if text else 0


class FourProcessors(unittest.TestCase):
    def test_all_answer_and_run_jobs_in_every_unit(self):
        with Machine(memory=64, extra_args=SMP4, timeout=300) as m:
            booted(m)
            self.assertEqual(cpus_line(m), (4, ""), m.report())
            t = Tester(m)
            first = cpu_jobs(t, 4)
            self.assertTrue(all(n >= 1 for n in first), first)
            # Every unit starts the others in its copy and each counts itself.
            m.wait_until(lambda: cpu_jobs(t, 4)[0] >= first[0] + 6, 120, "six more units")
            later = cpu_jobs(t, 4)
            self.assertTrue(all(later[c] > first[c] for c in range(4)), (first, later))
            # A read may fall inside a roll call, some processors counted and
            # some not yet; between roll calls the counts are all the same
            # (a processor that missed one would stay behind for good).
            m.wait_until(lambda: len(set(cpu_jobs(t, 4))) == 1, 60,
                         "every processor in every roll call")

    def test_an_exception_on_another_processor_names_it(self):
        syms = image_syms()
        with Machine(memory=64, extra_args=SMP4, gdb=True, ram_file=True, timeout=300) as m:
            booted(m)
            t = Tester(m)
            # The first processor tests alone (the mode's first field), so
            # that the others wait for jobs between the roll calls.  Written
            # until it holds: a write into the copy being left is lost, and
            # the others would go on testing in parallel, never waiting.
            t.steer({"cpu_choice": 2}, ["cpu_choice"])
            m.wait_until(lambda: cpu_jobs(t, 4)[2] >= 2, 60, "processor 2 at work")

            # The configuration menu holds the first processor in its key
            # loop, in the middle of a unit: no park comes while it is open,
            # and the others wait for a job in ap_main.  Otherwise a park
            # at the unit's end may take a processor away between its
            # capture and its next instruction, and a start puts the
            # trampoline's code on the page below.
            m.type_keys("c")
            m.wait_for("Configuration:", timeout=60, row=9)

            # Processor 2 (the debug stub's thread 3) executes UD2 at 4 KB,
            # the trampoline's page, which no start needs again here.
            ud2 = 0x1000
            lo = syms["ap_main"]
            hi = min(a for a in syms.values() if a > lo)

            def work(packet):
                assert packet("Hg3") == "OK"
                regs = packet("g")
                eip = struct.unpack("<I", bytes.fromhex(regs[64:72]))[0]
                if not any(lo <= eip - b < hi for b in (LOW, HIGH)):
                    return
                assert packet("M%x,2:0f0b" % ud2) == "OK"
                regs = regs[:64] + struct.pack("<I", ud2).hex() + regs[72:]
                assert packet("G" + regs) == "OK"
                sent.append(eip)

            sent = []
            deadline = time.monotonic() + 60
            while not sent and time.monotonic() < deadline:
                m._debug_session(work)
                if not sent:
                    time.sleep(0.2)
            self.assertTrue(sent, "processor 2 never seen waiting for a job\n" + m.report())
            m.wait_for("Unexpected Interrupt - Halting", timeout=60, row=12)
            s = m.screen()
            self.assertEqual(s[12][30:37], " CPU 2 ", m.report())
            self.assertIn("Inv_Op", s[14], m.report())
            self.assertEqual(int(s[15][7:15], 16), ud2, m.report())
            # The others stopped: the first processor left the menu's loop,
            # so the key that would close it and go on testing does
            # nothing, and the status line's pass and test fields stand
            # still.
            m.type_keys("0")
            before = m.screen()[0:4]
            time.sleep(3)
            self.assertEqual(m.screen()[0:4], before, m.report())


class MovesWithFourProcessors(unittest.TestCase):
    # Tested: 16 to 20 MB only.  Guards: words outside it and outside both
    # image copies, and the trampoline's page, which the start of the
    # others borrows at every unit and gives back.
    GUARDS = (0x800000, 0xC00000, 0x17FFFFC, 0x1800000, 0x2800000, 0x3C00000, 0x3FF0000)
    TRAMPOLINE = (0x1000, 0x200)

    def snapshot(self, m, t):
        """The guard words and the trampoline's page, read with the machine
        stopped outside a start of the others (from the saving of the page
        to its return the boot processor is in cpus_run, and the page holds
        the trampoline's code)."""
        syms = t.syms
        lo = syms[CPUS_RUN]
        hi = min(a for a in syms.values() if a > lo)
        head = (build_dir() / "image.bin").read_bytes()[syms["ap_trampoline"]:][:16]
        for _ in range(200):
            m.command("stop")
            try:
                eip = t._eip()
                page = m.read_phys(*self.TRAMPOLINE)
                starting = any(lo <= eip - b < hi for b in (LOW, HIGH))
                if not starting and page[:16] != head:
                    return page, [m.read32(a) for a in self.GUARDS]
            finally:
                m.command("cont")
            time.sleep(0.05)
        self.fail("never a moment outside a start of the others")

    def test_fifty_moves_leave_everything_else_alone(self):
        with Machine(memory=64, extra_args=SMP4, ram_file=True, timeout=600) as m:
            booted(m)
            self.assertEqual(cpus_line(m), (4, ""), m.report())
            t = Tester(m)
            t.steer({"lower_limit": 0x1000, "upper_limit": 0x1400}, ["lower_limit", "upper_limit"])
            t.select_test(rows_running("run_movinv_ones")[0])
            m.wait_until(lambda: m.screen()[3][39:44] == "  16M", 120, "the narrowed range")
            for i, a in enumerate(self.GUARDS):
                m.write32(a, 0x5A5A0000 + i)
            page, _ = self.snapshot(m, t)
            # The high copy stays in memory (outside the tested range) with
            # the counts it had when the image left it: each stay there is a
            # roll call of all four.
            high_jobs = lambda: list(struct.unpack("<4I", m.read_phys(HIGH + t.syms["cpu_jobs"], 16)))
            high_before = high_jobs()
            start = passes(m)
            # Two moves a pass: to the high copy for the first 640 KB (empty
            # here) and back.
            m.wait_until(lambda: passes(m) >= start + 26, 500, "26 passes", poll=1)
            page2, guards = self.snapshot(m, t)
            self.assertEqual(guards, [0x5A5A0000 + i for i in range(len(self.GUARDS))], m.report())
            self.assertEqual(page2, page, "the trampoline's page given back as it was")
            self.assertEqual(int(m.screen()[10][63:69]), 0, m.report())
            jobs = cpu_jobs(t, 4)
            self.assertEqual(len(set(jobs)), 1, jobs)
            high = high_jobs()
            self.assertEqual(len(set(high)), 1, high)
            self.assertGreaterEqual(high[0] - high_before[0], 25, (high_before, high))
            self.assertEqual(t._stopped(lambda b: m.read32(b + t.syms["cpu_table"])), 4)


class DamagedTables(unittest.TestCase):
    def test_without_acpi_the_mp_table(self):
        with Machine(memory=64, extra_args=SMP4 + ["-no-acpi"], timeout=300) as m:
            booted(m)
            self.assertEqual(cpus_line(m), (mp_table_cpus(m), MP_NOTE), m.report())

    def damaged_madt_boot(self, at_discovery):
        """Boots four processors, damages the MADT's checksum when the tester
        is about to read the tables (the firmware writes them after power
        on), runs at_discovery(m) there, and returns the booted machine,
        closed when the test ends."""
        syms = image_syms()
        m = Machine(memory=64, extra_args=SMP4, ram_file=True, gdb=True, paused=True, timeout=300)
        m.start()
        self.addCleanup(m.close)
        damaged = []

        def at_hit(addr, packet):
            bios = m.read_phys(0xE0000, 0x20000)
            at = next(i for i in range(0, len(bios), 16) if bios[i:i + 8] == b"RSD PTR ")
            rsdt = struct.unpack_from("<I", bios, at + 16)[0]
            for e in range((m.read32(rsdt + 4) - 36) // 4):
                table = m.read32(rsdt + 36 + 4 * e)
                if m.read_phys(table, 4) == b"APIC":
                    m.write_phys(table + 9, bytes([m.read_phys(table + 9, 1)[0] ^ 0x55]))
                    damaged.append(table)
            at_discovery(m)
            return True

        m.cont()
        m.breakpoint_hits([LOW + syms[DISCOVER]], 120, at_hit)
        self.assertTrue(damaged, "no MADT found to damage")
        booted(m)
        return m

    def test_a_madt_with_a_bad_checksum_is_not_believed(self):
        # QEMU's firmware lists one processor in its MP table.
        m = self.damaged_madt_boot(lambda m: None)
        self.assertEqual(cpus_line(m), (mp_table_cpus(m), MP_NOTE), m.report())

    def test_the_mp_table_starts_the_processors_it_lists(self):
        m = self.damaged_madt_boot(lambda m: write_mp_table(m, [0, 1, 2, 3]))
        self.assertEqual(cpus_line(m), (4, MP_NOTE), m.report())
        t = Tester(m)
        m.wait_until(lambda: min(cpu_jobs(t, 4)) >= 3, 120, "jobs on all four")

    def test_a_listed_processor_that_never_answers_leaves_the_table(self):
        # APIC id 7 is not in the machine: the others start again without it
        # and keep their work.
        m = self.damaged_madt_boot(lambda m: write_mp_table(m, [0, 1, 7, 2, 3]))
        self.assertEqual(cpus_line(m), (4, MP_NOTE), m.report())
        t = Tester(m)
        m.wait_until(lambda: min(cpu_jobs(t, 4)) >= 3, 120, "jobs on all four")
        self.assertEqual(t._stopped(lambda b: m.read32(b + t.syms["cpu_table"])), 4)


def cpus_constant(name):
    """A constant of the processors' stacks, from startup/cpus.h."""
    text = (repo_root() / "startup" / "cpus.h").read_text()
    found = re.search(r"CPUS\(%s, (\w+)\)|%s = (\w+?)u?;" % (name, name), text)
    return int(found.group(1) or found.group(2), 0)


# The exception screen's part of the deepest path, on top of an error
# report and a parity report (the compiler's frame sizes along inter's
# deepest calls, with the stub's frame).
EXCEPTION_BYTES = 800
# cpu_table.stack_size: after the count, the APIC's base and its mode.
STACK_SIZE_FIELD = 12


def stack_size(t):
    return t._stopped(lambda base: t.m.read32(base + t.syms["cpu_table"] + STACK_SIZE_FIELD))


def stack_depths(t, n):
    """How deep each of processors 1 to n-1 has been on its stack since
    its last start: the stacks are filled with the guard's word then."""
    word = struct.pack("<I", cpus_constant("kApGuardWord"))

    def work(base):
        size = t.m.read32(base + t.syms["cpu_table"] + STACK_SIZE_FIELD)
        out = []
        for c in range(1, n):
            s = t.m.pmem(base + t.syms["ap_stacks"] + (c - 1) * size, size)
            low = next((i for i in range(0, size, 4) if s[i:i + 4] != word), size)
            out.append(size - low)
        return out
    return t._stopped(work)


def error_of_processor_1(m, t, addr, bit=7):
    """A stuck bit at addr, in processor 1's slice of window 0; waits for
    processor 1's line."""
    m.stick_bit(addr, bit, 0)
    t.select_test(rows_running("run_movinv_ones")[0])
    m.wait_until(lambda: (addr, 1) in {(a, c) for a, _, _, _, c in error_lines(m)}, 120,
                 "processor 1's error line")


class Stacks(unittest.TestCase):
    def test_an_error_on_another_processor_with_sixty_four_listed(self):
        """Four processors answer out of 64 listed: the stacks are sized for
        the three others, and processor 1's error report comes out."""
        syms = image_syms()
        m = Machine(memory=64, extra_args=SMP4, ram_file=True, gdb=True, paused=True, timeout=300)
        m.start()
        self.addCleanup(m.close)
        rewritten = []
        m.cont()
        m.breakpoint_hits([LOW + syms[DISCOVER]], 120,
                          lambda addr, packet: rewritten.append(madt_listing(m, range(64))) or True)
        self.assertEqual(rewritten, [True], "no MADT found to rewrite")
        booted(m)
        self.assertEqual(cpus_line(m), (4, ""), m.report())
        t = Tester(m)
        self.assertEqual(stack_size(t), (cpus_constant("kApStackPool") // 3) & ~15)
        # Mid processor 1's quarter of 1 MB to 64 MB.
        error_of_processor_1(m, t, 0x1880128)

    def test_the_least_stacks_hold_an_error_with_parity_reports_on_top(self):
        """Seventeen processors of eighteen test, on the least stacks the
        pool gives: processor 1's error report with parity reports striking
        in it leaves room for the exception screen on top."""
        with Machine(memory=64, extra_args=["-smp", "18", "-accel", "tcg,thread=multi"],
                     ram_file=True, timeout=600) as m:
            booted(m, timeout=300)
            # On a loaded host a processor may miss the start's window; the
            # ones that answered are kept, the others leave the table.
            count, note = cpus_line(m)
            self.assertEqual(note, "(more listed, not used)", m.report())
            self.assertTrue(2 <= count <= 17, m.report())
            t = Tester(m)
            if count == 17:
                self.assertEqual(stack_size(t), cpus_constant("kApStackMin"))
            self.assertGreaterEqual(stack_size(t), cpus_constant("kApStackMin"))
            # Mid processor 1's slice of window 0 (1 MB to 64 MB): about 6 MB
            # for 17 processors.
            mid = (1 << 20) + (63 << 20) * 3 // (2 * count)
            error_of_processor_1(m, t, (mid & ~0xFFF) + 0x128)
            # Non-maskable interrupts on every processor while processor 1
            # reports its errors, unit after unit: the deepest seen.
            deepest = 0
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline:
                m.hmp("nmi")
                deepest = max(deepest, stack_depths(t, 2)[0])
            self.assertNotIn("Unexpected Interrupt", m.screen()[12], m.report())
            room = cpus_constant("kApStackMin") - cpus_constant("kApStackGuard")
            self.assertLessEqual(deepest + EXCEPTION_BYTES, room, "bytes of processor 1's stack")

    def test_an_overflow_into_the_guard_stops_the_run(self):
        """A write into processor 2's guard, as its stack overflowing would
        leave it: the run stops at its next barrier with the report."""
        with Machine(memory=64, extra_args=SMP4, ram_file=True, timeout=300) as m:
            booted(m)
            t = Tester(m)
            syms = t.syms

            def overflow():
                def work(base):
                    size = m.read32(base + syms["cpu_table"] + STACK_SIZE_FIELD)
                    m.write32(base + syms["ap_stacks"] + size + 64, 0x12345678)
                t._stopped(work)
                return "Unexpected Interrupt" in m.screen()[12]
            # A write between the end of a unit and the next start is
            # filled over: written again until the report shows.
            m.wait_until(overflow, 60, "the stop for processor 2's stack", poll=0.5)
            s = m.screen()
            self.assertEqual(s[12][30:37], " CPU 2 ", m.report())
            self.assertIn("Stack_Ovflw", s[14], m.report())
            self.assertEqual(int(s[18][7:15], 16), 2, m.report())


if __name__ == "__main__":
    unittest.main()
