"""End-to-end harness: boot the floppy image in QEMU and drive it from outside.

A Machine is one emulated PC running our image.  The test looks at it the way a
person would: the 80x25 text screen (read from guest memory at 0xB8000 through
QMP, or from the cells inside the running image on a start without text mode), the keyboard (QMP send-key, which arrives as set-1 scan codes at port
0x60) and COM1 (a unix-socket chardev the harness both reads and writes).

For the memory-fault tests guest RAM can be backed by a file in /dev/shm.  The
harness maps that file, so a test can read and write guest physical memory
behind the program's back, and can start small injector processes that keep a
bit stuck or flip a victim bit whenever an aggressor word changes.

QEMU always runs under TCG.  /dev/kvm on these hosts is a nested software
hypervisor: protected mode crawls and paging triple-faults there.

Every QEMU and every injector is started with setpriv --pdeathsig KILL, so it
dies with the test process, and is killed by its process id in close().

A guest whose RAM the host cannot hold now (memory, or /dev/shm for its RAM
file) is not started: its test is skipped with the reason (guests.py, which
also says how many guests run at once).
"""

import atexit
import json
import mmap
import os
import re
import secrets
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import weakref
from pathlib import Path

import guests

QEMU = os.environ.get("SIEVETRON_QEMU", "qemu-system-i386")
FLOPPY_BYTES = 1474560
SCREEN_ROWS = 25
SCREEN_COLS = 80
TEXT_BASE = 0xB8000
FOUR_GB = 1 << 32


def repo_root():
    return Path(__file__).resolve().parents[2]


def build_dir():
    """The project's build directory: $SIEVETRON_BUILD, else <repo>/build."""
    env = os.environ.get("SIEVETRON_BUILD")
    return Path(env).resolve() if env else repo_root() / "build"


def image_path():
    return build_dir() / "sievetron.img"


class HarnessError(RuntimeError):
    """The harness could not do its job (QEMU would not start, QMP broke...)."""


class QMPError(HarnessError):
    pass


# ---------------------------------------------------------------- text screen

# Code page 437 as the VGA character generator draws it.  Python's cp437 codec
# turns 0x00-0x1F and 0x7F into control characters; the screen shows glyphs.
# Cell value 0 is drawn blank, so it becomes a space: every row stays exactly
# 80 printable characters, one per cell.
_CP437_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
_CP437 = [(_CP437_LOW[b] if b < 0x20 else "⌂" if b == 0x7F
           else bytes([b]).decode("cp437")) for b in range(256)]


def decode_screen(raw):
    """4000 bytes of text memory -> 25 strings of 80 characters."""
    chars = "".join(_CP437[b] for b in raw[0::2])
    return [chars[r * SCREEN_COLS:(r + 1) * SCREEN_COLS] for r in range(SCREEN_ROWS)]


# ----------------------------------------------------------------- keyboard

_PLAIN_KEYS = {c: c for c in "abcdefghijklmnopqrstuvwxyz0123456789"}
_PLAIN_KEYS.update({
    " ": "spc", "\n": "ret", "\r": "ret", "\t": "tab", "\b": "backspace",
    "\x1b": "esc", "-": "minus", "=": "equal", "[": "bracket_left",
    "]": "bracket_right", "\\": "backslash", ";": "semicolon",
    "'": "apostrophe", "`": "grave_accent", ",": "comma", ".": "dot",
    "/": "slash",
})
# US layout: the shifted character -> the unshifted key that makes it.
_SHIFTED = dict(zip('!@#$%^&*()_+{}|:"~<>?', "1234567890-=[]\\;'`,./"))


def keys_for_char(ch):
    """The qcode combination that types one character on a US keyboard."""
    if ch in _PLAIN_KEYS:
        return [_PLAIN_KEYS[ch]]
    if "A" <= ch <= "Z":
        return ["shift", ch.lower()]
    if ch in _SHIFTED:
        return ["shift", _PLAIN_KEYS[_SHIFTED[ch]]]
    raise ValueError("no key types %r" % ch)


# ---------------------------------------------------------------------- QMP

class QMP:
    """A minimal QMP client on a unix socket.  Asynchronous events that arrive
    between replies are kept in .events and otherwise skipped."""

    def __init__(self, path, timeout=10.0, alive=lambda: True):
        self.events = []
        self._buf = b""
        self._lock = threading.Lock()
        deadline = time.monotonic() + timeout
        self._sock = None
        while True:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(str(path))
                self._sock = s
                break
            except OSError:
                s.close()
                if not alive():
                    raise HarnessError("QEMU exited before its QMP socket was up")
                if time.monotonic() > deadline:
                    raise HarnessError("QMP socket %s not up after %.0f s" % (path, timeout))
                time.sleep(0.02)
        greeting = self._read_message(deadline)
        if "QMP" not in greeting:
            raise QMPError("unexpected QMP greeting: %r" % greeting)
        self.command("qmp_capabilities", timeout=timeout)

    def _read_message(self, deadline):
        while b"\n" not in self._buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise QMPError("QMP: no reply in time")
            self._sock.settimeout(left)
            try:
                chunk = self._sock.recv(65536)
            except socket.timeout:
                raise QMPError("QMP: no reply in time") from None
            except OSError as e:
                raise QMPError("QMP connection broken: %s" % e) from None
            if not chunk:
                raise QMPError("QMP connection closed (QEMU gone?)")
            self._buf += chunk
        line, self._buf = self._buf.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, args=None, timeout=10.0):
        msg = {"execute": name}
        if args:
            msg["arguments"] = args
        with self._lock:
            deadline = time.monotonic() + timeout
            try:
                self._sock.sendall(json.dumps(msg).encode() + b"\n")
            except OSError as e:
                raise QMPError("QMP send of %s failed: %s" % (name, e)) from None
            while True:
                reply = self._read_message(deadline)
                if "event" in reply:
                    self.events.append(reply)
                    continue
                if "error" in reply:
                    raise QMPError("QMP %s: %s" % (name, reply["error"].get("desc", reply["error"])))
                if "return" in reply:
                    return reply["return"]

    def close(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None


# -------------------------------------------------------------- injectors

# The injector runs as its own small Python process, not a thread of the test:
# the test's own work (and the GIL) would hold a thread off for milliseconds.
# It maps only the page(s) it needs from the guest RAM file, whose descriptor
# it inherits.  All stores are single-byte read-modify-writes on the byte that
# holds the bit, and only when the bit is wrong, so a guest store racing with
# us keeps the other bytes of its word and (almost always) the other bits.
_INJECTOR = r"""
import ctypes, mmap, sys, time
fd, mode, period = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
args = [int(a, 0) for a in sys.argv[4:]]
try:
    # Timer slack 1 ns: a 20 us sleep then takes about 25 us, not 75.
    ctypes.CDLL(None).prctl(29, 1, 0, 0, 0)
except Exception:
    pass
PAGE = mmap.PAGESIZE
def window(off, n):
    base = off - off % PAGE
    pages = (off + n - base + PAGE - 1) // PAGE
    return mmap.mmap(fd, pages * PAGE, offset=base), off - base
sleep = time.sleep
# A LOCK OR (opcode 0x08) or LOCK AND (0x20) of a byte into m[i], as one
# atomic instruction: a guest store that lands between our read and our
# write would otherwise be undone in that byte.  None where the host is no
# x86-64 or will not map code.
def locked_byte_op(m, i, opcode):
    import platform
    if platform.machine() not in ("x86_64", "AMD64"):
        return None
    try:
        code = mmap.mmap(-1, PAGE, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
    except Exception:
        return None
    # lock op %sil,(%rdi); ret  (the System V ABI: address in RDI, byte in ESI)
    code[:5] = bytes([0xF0, 0x40, opcode, 0x37, 0xC3])
    fn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint)(
        ctypes.addressof(ctypes.c_char.from_buffer(code)))
    addr = ctypes.addressof(ctypes.c_char.from_buffer(m, i))
    fn._keep = code
    return lambda operand: fn(addr, operand)
if mode == "stick":
    off, mask, value = args
    m, i = window(off, 1)
    keep = ~mask & 0xFF
    op = locked_byte_op(m, i, 0x08 if value else 0x20)
    if op is None:
        def op(operand):
            m[i] = (m[i] | operand) if value else (m[i] & operand)
    operand = mask if value else keep
    op(operand)
    print("ready", flush=True)
    while True:
        if bool(m[i] & mask) != bool(value):
            op(operand)
        sleep(period)
elif mode == "mirror":
    # Two words that are one cell: a change of either is copied to the
    # other.  When both changed within one poll the higher address (the
    # later store of an ascending pass) wins.
    aoff, boff = args
    a, ai = window(aoff, 4)
    b, bi = window(boff, 4)
    b[bi:bi + 4] = a[ai:ai + 4]
    last = a[ai:ai + 4]
    print("ready", flush=True)
    while True:
        ca, cb = a[ai:ai + 4], b[bi:bi + 4]
        if cb != last:
            a[ai:ai + 4] = cb
            last = cb
        elif ca != last:
            b[bi:bi + 4] = ca
            last = ca
        sleep(period)
elif mode == "transition":
    # The bit cannot make one transition: 0 -> 1 (rising) or 1 -> 0.
    off, mask, rising = args
    m, i = window(off, 1)
    last = m[i] & mask
    print("ready", flush=True)
    while True:
        v = m[i]
        bit = v & mask
        if bit != last:
            if (rising and bit) or (not rising and not bit):
                m[i] = v ^ mask
            else:
                last = bit
        sleep(period)
elif mode == "flipafter":
    # One soft error: the bit flips once, delay seconds after the next
    # store that changes its word.
    off, width, boff, mask, delay_us, wait_ms = args
    w, wi = window(off, width)
    m, i = window(boff, 1)
    last = w[wi:wi + width]
    print("ready", flush=True)
    # A word that is rewritten with the value it holds never changes: then
    # the flip comes after wait_ms all the same.
    until = time.monotonic() + wait_ms / 1000
    while w[wi:wi + width] == last and time.monotonic() < until:
        sleep(period)
    sleep(delay_us / 1e6)
    m[i] ^= mask
    print("flipped", flush=True)
    while True:
        sleep(3600)
elif mode == "decay":
    # The bit leaks from `charged` to the other value once its word has not
    # been stored to for hold_ms milliseconds.
    off, width, boff, mask, charged, hold_ms = args
    w, wi = window(off, width)
    m, i = window(boff, 1)
    last = w[wi:wi + width]
    since = time.monotonic()
    print("ready", flush=True)
    while True:
        cur = w[wi:wi + width]
        now = time.monotonic()
        if cur != last:
            last, since = cur, now
        elif now - since >= hold_ms / 1000:
            v = m[i]
            if bool(v & mask) == bool(charged):
                m[i] = v ^ mask
                last = w[wi:wi + width]
        sleep(period if now - since < hold_ms / 1000 else 1e-3)
else:
    aoff, width, voff, mask = args
    a, ai = window(aoff, width)
    v, vi = window(voff, 1)
    last = a[ai:ai + width]
    print("ready", flush=True)
    while True:
        cur = a[ai:ai + width]
        if cur != last:
            last = cur
            b = v[vi]
            if mode == "flip":
                v[vi] = b ^ mask
            elif mode == "force1":
                v[vi] = b | mask
            else:
                v[vi] = b & ~mask & 0xFF
        sleep(period)
"""


class Injector:
    """Handle of a running injector process.  stop() ends it (idempotent)."""

    def __init__(self, argv, fd, errlog, what, timeout=10.0):
        self.what = what
        self._errlog = errlog
        with open(errlog, "wb") as err:
            self.proc = subprocess.Popen(argv, pass_fds=(fd,), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=err)
        # Wait for "ready": from then on the fault is in place.
        try:
            ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
            line = self.proc.stdout.readline() if ready else b""
        except Exception:
            self.stop()
            raise
        if line.strip() != b"ready":
            self.stop()
            raise HarnessError("injector %s did not start: %s" % (what, self._stderr()))

    def _stderr(self):
        try:
            return Path(self._errlog).read_text(errors="replace").strip()[-2000:]
        except OSError:
            return ""

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.kill(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        if self.proc.stdout:
            self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def __repr__(self):
        return "<Injector %s pid %d%s>" % (self.what, self.proc.pid,
                                            "" if self.alive() else " ended")


# ------------------------------------------------------------------ machine

def _size_bytes(size):
    """32 -> 32 MB; '512M', '5G', '3584M' accepted too."""
    if isinstance(size, int):
        return size << 20
    m = re.fullmatch(r"\s*(\d+)\s*([KMGT]?)B?\s*", str(size), re.I)
    if not m:
        raise ValueError("bad memory size %r" % (size,))
    shift = {"": 20, "K": 10, "M": 20, "G": 30, "T": 40}[m.group(2).upper()]
    return int(m.group(1)) << shift


def default_ram_map(ram_bytes):
    """Guest RAM layout of QEMU 7.2's pc machine as (phys_start, phys_end
    inclusive, file_offset) triples: RAM below 3.5 GB stays below 4 GB; from
    3.5 GB of RAM on, the split drops to 3 GB and the rest sits at 4 GB."""
    low = ram_bytes if ram_bytes < 0xE0000000 else 0xC0000000
    regions = [(0, low - 1, 0)]
    if ram_bytes > low:
        regions.append((FOUR_GB, FOUR_GB + ram_bytes - low - 1, low))
    return regions


_MTREE_RAM = re.compile(
    r"^\s*([0-9a-f]+)-([0-9a-f]+) \(prio -?\d+, ram\): alias (ram-below-4g|ram-above-4g) "
    r"@\S+ ([0-9a-f]+)-[0-9a-f]+", re.M)


def parse_ram_map(mtree):
    """The RAM aliases from 'info mtree' as (phys_start, phys_end, offset)."""
    found = {(int(a, 16), int(b, 16), int(o, 16)) for a, b, _, o in _MTREE_RAM.findall(mtree)}
    return sorted(found)


_live = weakref.WeakSet()


@atexit.register
def _close_all():
    for m in list(_live):
        m.close()


class Machine:
    """One QEMU PC booted from a floppy image, or from a disk or CD image (media).

    image      the image (default: the floppy build/sievetron.img); QEMU boots a copy,
               so parallel tests never fight over the image's write lock
    memory     guest RAM in MB (int) or a string like "5G"
    cpu        -cpu model; use e.g. "qemu32,+pse36" for PAE above 4 GB
    machine    -machine type
    serial     True: COM1 on a unix socket the harness reads (all output is
               also logged to serial.log in the temp dir) and can write into
    ram_file   back guest RAM by a file in /dev/shm the harness maps; "sparse":
               by a sparse file in the test's temporary folder on disk, for
               guests larger than the host whose tests touch a few pages only
               (it takes the disk and memory of what the guest writes)
    extra_args more QEMU arguments
    timeout    overall life time in seconds; QEMU is killed when it expires
    no_reboot  a triple fault or reset request ends QEMU instead of booting
               again, so a crash shows up at once as "QEMU exited"
    paused     start with the CPU stopped (call cont()); lets a test prepare
               guest RAM before the first instruction runs
    key_pause  seconds between keys in type_keys(); the i8042 queues 16 bytes
    media      the QEMU arguments that attach the (copied) image and choose the
               boot device, with "{img}" for the copy's path; default: the
               floppy drive and -boot a
    boot       QEMU arguments that start the machine without the image
               (for example -kernel and -append, or a network boot); media
               and image are then left out
    image_screen  None: the screen is text memory at 0xB8000.  On a start
               without text mode (UEFI) the tester keeps its cells inside its
               image: "" reads them from the running copy of the default
               build's image, "serial" (a build variant's folder) from that
               variant's
    """

    def __init__(self, image=None, memory=32, cpu="qemu32", machine="pc", serial=True,
                 ram_file=False, extra_args=(), timeout=300.0, no_reboot=True, paused=False,
                 key_pause=0.15, key_hold_ms=50, qemu=QEMU, gdb=False, media=None, boot=None,
                 image_screen=None):
        self.image = Path(image) if image else image_path()
        self.ram_bytes = _size_bytes(memory)
        self.cpu = cpu
        self.machine_type = machine
        self.serial = bool(serial)
        self.ram_file = bool(ram_file)
        self.sparse_ram = ram_file == "sparse"
        self.extra_args = list(extra_args)
        self.timeout = timeout
        self.no_reboot = no_reboot
        self.paused = paused
        self.key_pause = key_pause
        self.key_hold_ms = key_hold_ms
        self.qemu = qemu
        self.gdb = bool(gdb)
        self.media = list(media) if media else ["-drive", "file={img},format=raw,if=floppy",
                                                "-boot", "a"]
        self.boot = list(boot) if boot is not None else None
        self.image_screen = image_screen

        self.proc = None
        self.qmp = None
        self.tmp = None
        self.shm_path = None
        self.ram_map = None
        self._ram = None
        self._ram_fd = None
        self._injectors = []
        self._serial_sock = None
        self._serial_buf = bytearray()
        self._serial_lock = threading.Lock()
        self._serial_thread = None
        self._serial_log = None
        self._stop = threading.Event()
        self._watchdog = None
        self._expired = False
        self._last_screen = None
        self._closed = False

    # ------------------------------------------------------------ life cycle

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        if self.boot is None and not self.image.is_file():
            raise HarnessError("no floppy image at %s (build it first)" % self.image)
        self.skip_unless_room()
        _live.add(self)
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def _start(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="sievetron-e2e-"))
        img = self.tmp / "floppy.img"
        if self.boot is None:
            shutil.copyfile(self.image, img)
            boot = [arg.replace("{img}", str(img)) for arg in self.media]
        else:
            boot = self.boot
        qmp_path = self.tmp / "qmp.sock"
        ser_path = self.tmp / "serial.sock"
        mb = self.ram_bytes >> 20
        if mb << 20 != self.ram_bytes:
            raise ValueError("memory must be a whole number of MB")

        machine = self.machine_type
        args = []
        if self.ram_file:
            self.shm_path = Path("/dev/shm") / ("sievetron-e2e-%d-%s" % (os.getpid(), secrets.token_hex(4)))
            if self.sparse_ram:
                self.shm_path = self.tmp / "ram"
            args += ["-object", "memory-backend-file,id=ram,size=%dM,mem-path=%s,share=on"
                     % (mb, self.shm_path)]
            machine += ",memory-backend=ram"
        if self.serial:
            args += ["-chardev", "socket,id=s0,path=%s,server=on,wait=off" % ser_path,
                     "-serial", "chardev:s0"]
        else:
            args += ["-serial", "none"]
        if self.no_reboot:
            args.append("-no-reboot")
        if self.gdb:
            self._gdb_path = self.tmp / "gdb.sock"
            args += ["-gdb", "unix:%s,server=on,wait=off" % self._gdb_path]

        # A network boot brings its own network card.
        nic = [] if any(a.startswith("-netdev") for a in boot) else ["-nic", "none"]
        self.argv = ["setpriv", "--pdeathsig", "KILL", self.qemu,
                     "-accel", "tcg", "-machine", machine, "-cpu", self.cpu, "-m", "%dM" % mb,
                     *boot, "-display", "none", "-qmp", "unix:%s,server=on,wait=off" % qmp_path,
                     "-monitor", "none", "-parallel", "none", *nic,
                     # Stopped until QMP, serial and the RAM file are all in hand,
                     # so not one byte of output is missed.
                     "-S"] + args + self.extra_args
        self._qemu_log = self.tmp / "qemu.log"
        with open(self._qemu_log, "wb") as log:
            self.proc = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT)
        if self.timeout:
            self._watchdog = threading.Timer(self.timeout, self._expire)
            self._watchdog.daemon = True
            self._watchdog.start()

        try:
            self.qmp = QMP(qmp_path, timeout=15.0, alive=self.alive)
        except HarnessError as e:
            raise HarnessError("%s\n%s" % (e, self._qemu_output())) from None

        if self.serial:
            self._connect_serial(ser_path)
        if self.ram_file:
            self._map_ram()
        try:
            self.ram_map = parse_ram_map(self.hmp("info mtree")) or default_ram_map(self.ram_bytes)
        except HarnessError:
            self.ram_map = default_ram_map(self.ram_bytes)
        if not self.paused:
            self.cont()

    # ------------------------------------------------------------ faults

    def _debug_session(self, work, timeout=10.0):
        """Runs work(packet) over QEMU's debug stub (needs gdb=True).

        Connecting stops the CPU; work sends packets and gets their replies;
        the CPU then runs on from where it stood (or from a new EIP).
        """
        if not self.gdb:
            raise HarnessError("the debug stub needs Machine(gdb=True)")
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        sock.connect(str(self._gdb_path))
        pending = b""

        def packet(data, reply=True):
            nonlocal pending
            body = data.encode()
            sock.sendall(b"$%s#%02x" % (body, sum(body) & 0xFF))
            if not reply:
                return ""
            while not re.search(rb"\$[^#]*#..", pending):
                chunk = sock.recv(65536)
                if not chunk:
                    raise HarnessError("gdb stub closed")
                pending += chunk
            sock.sendall(b"+")
            found = re.search(rb"\$([^#]*)#..", pending)
            pending = pending[found.end():]
            return found.group(1).decode()

        def wait_stop(seconds):
            """The next stop reply within seconds, or None."""
            nonlocal pending
            sock.settimeout(seconds)
            try:
                while not re.search(rb"\$[^#]*#..", pending):
                    chunk = sock.recv(65536)
                    if not chunk:
                        raise HarnessError("gdb stub closed")
                    pending += chunk
            except socket.timeout:
                return None
            finally:
                sock.settimeout(timeout)
            sock.sendall(b"+")
            found = re.search(rb"\$([^#]*)#..", pending)
            pending = pending[found.end():]
            return found.group(1).decode()

        packet.wait_stop = wait_stop
        packet.interrupt = lambda: sock.sendall(b"\x03")

        try:
            packet("?")
            # The stub may announce the stop more than once; drop the rest.
            time.sleep(0.2)
            sock.setblocking(False)
            try:
                while sock.recv(65536):
                    pass
            except BlockingIOError:
                pass
            sock.settimeout(timeout)
            pending = b""
            work(packet)
            packet("c", reply=False)
            time.sleep(0.2)
        finally:
            sock.close()

    def debug_write(self, addr, data):
        """Writes bytes at a physical address as the CPU sees it (text memory too)."""
        def work(packet):
            if packet("M%x,%x:%s" % (addr, len(data), bytes(data).hex())) != "OK":
                raise HarnessError("gdb stub refused the memory write")
        self._debug_session(work)

    def breakpoint_hits(self, addrs, seconds, at_hit=None):
        """Runs the guest for `seconds` with breakpoints at addrs and counts
        how often each is reached.  at_hit(addr, packet), when given, runs
        at every hit while the CPU stands there (to read memory with 'm');
        when it returns true, the run ends there.  In real mode an address
        is linear, segment x 16 + offset, as the debug stub takes it."""
        hits = {a: 0 for a in addrs}

        def work(packet):
            for a in addrs:
                if packet("Z0,%x,1" % a) != "OK":
                    raise HarnessError("gdb stub refused a breakpoint at %#x" % a)
            deadline = time.time() + seconds
            while time.time() < deadline:
                packet("c", reply=False)
                stop = packet.wait_stop(max(0.1, deadline - time.time()))
                if stop is None:
                    packet.interrupt()
                    packet.wait_stop(10)
                    break
                regs = bytes.fromhex(packet("g"))
                eip, cs = struct.unpack_from("<I", regs, 32)[0], struct.unpack_from("<I", regs, 40)[0]
                if eip not in hits and (cs << 4) + eip in hits and self._real_mode():
                    eip += cs << 4
                if eip in hits:
                    hits[eip] += 1
                    if at_hit and at_hit(eip, packet):
                        packet("z0,%x,1" % eip)
                        break  # the caller has seen what it waited for
                    # Step over the breakpoint, as a debugger does, or the
                    # CPU stops on it again at once.
                    packet("z0,%x,1" % eip)
                    packet("s", reply=False)
                    packet.wait_stop(10)
                    packet("Z0,%x,1" % eip)
            for a in addrs:
                packet("z0,%x,1" % a)

        self._debug_session(work, timeout=max(10.0, seconds + 10))
        return hits

    def _real_mode(self):
        """Whether the processor runs in real mode: CR0.PE clear."""
        return not int(re.search(r"CR0=([0-9a-f]+)", self.hmp("info registers")).group(1), 16) & 1

    def raise_exception(self, addr=0x1000, when_at=(), seconds=60):
        """Makes the guest execute UD2 at addr now (needs gdb=True): the two
        bytes are written, EIP is pointed at them and the CPU runs on straight
        into an invalid-opcode exception, as a fault in the program would.
        With when_at, the guest first runs until it reaches one of those
        addresses, so that the fault strikes at a chosen point of the code."""
        def work(packet):
            if when_at:
                for a in when_at:
                    if packet("Z0,%x,1" % a) != "OK":
                        raise HarnessError("gdb stub refused a breakpoint at %#x" % a)
                packet("c", reply=False)
                if packet.wait_stop(seconds) is None:
                    raise HarnessError("the guest reached none of %s" % [hex(a) for a in when_at])
                for a in when_at:
                    packet("z0,%x,1" % a)
            if packet("M%x,2:0f0b" % addr) != "OK":
                raise HarnessError("gdb stub refused the memory write")
            regs = packet("g")
            # i386 register order: eax ecx edx ebx esp ebp esi edi eip ...
            regs = regs[:64] + struct.pack("<I", addr).hex() + regs[72:]
            if packet("G" + regs) != "OK":
                raise HarnessError("gdb stub refused to set EIP")
        self._debug_session(work, timeout=seconds + 10 if when_at else 10.0)

    def skip_unless_room(self):
        """Skips the test (unittest.SkipTest, with the reason) when the host
        has not the memory, or for a RAM file the room in /dev/shm, for this
        guest beside the others this process runs."""
        others = [(m._room_bytes(), m.ram_file and not m.sparse_ram)
                  for m in _live if m is not self and m.alive()]
        guests.skip_unless_room(self._room_bytes(), self.ram_file and not self.sparse_ram,
                                others=others)

    def _room_bytes(self):
        """The host memory the guest's RAM takes: all of it, or for a sparse
        RAM file what a small guest touches."""
        return min(self.ram_bytes, guests.GUEST_MEMORY) if self.sparse_ram else self.ram_bytes

    def _connect_serial(self, path):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(5)
        s.connect(str(path))
        self._serial_sock = s
        # connect() returns once we sit in the backlog; wait until QEMU has
        # accepted, or the first bytes of output would go nowhere.
        deadline = time.monotonic() + 10
        while True:
            devs = {c["label"]: c for c in self.qmp.command("query-chardev")}
            if not devs.get("s0", {}).get("filename", "").startswith("disconnected"):
                break
            if time.monotonic() > deadline:
                raise HarnessError("QEMU did not accept the serial connection")
            time.sleep(0.01)
        s.settimeout(0.2)
        self._serial_log = open(self.tmp / "serial.log", "wb")
        self._serial_thread = threading.Thread(target=self._serial_reader, daemon=True,
                                               name="serial-reader")
        self._serial_thread.start()

    def _serial_reader(self):
        while not self._stop.is_set():
            try:
                data = self._serial_sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            with self._serial_lock:
                self._serial_buf += data
            try:
                self._serial_log.write(data)
                self._serial_log.flush()
            except (OSError, ValueError):
                pass

    def _map_ram(self):
        # QEMU creates and maps the file during machine setup, which comes
        # before it serves QMP; check its mappings all the same.
        deadline = time.monotonic() + 10
        maps = "/proc/%d/maps" % self.proc.pid
        while str(self.shm_path) not in Path(maps).read_text():
            if time.monotonic() > deadline:
                raise HarnessError("QEMU has not mapped %s" % self.shm_path)
            time.sleep(0.02)
        self._ram_fd = os.open(self.shm_path, os.O_RDWR)
        size = os.fstat(self._ram_fd).st_size
        if size != self.ram_bytes:
            raise HarnessError("RAM file is %d bytes, expected %d" % (size, self.ram_bytes))
        self._ram = mmap.mmap(self._ram_fd, size, mmap.MAP_SHARED)
        # Both QEMU and we hold it now; unlinking frees /dev/shm when we end,
        # however we end.
        os.unlink(self.shm_path)

    def _expire(self):
        self._expired = True
        self._kill()

    def _kill(self):
        if self.proc is not None and self.proc.poll() is None:
            try:
                os.kill(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def close(self):
        if self._closed:
            return
        self._closed = True
        if self._watchdog:
            self._watchdog.cancel()
        for inj in self._injectors:
            inj.stop()
        self._kill()
        if self.proc is not None:
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self._stop.set()
        if self._serial_sock is not None:
            try:
                self._serial_sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        if self._serial_thread is not None:
            self._serial_thread.join(timeout=2)
        if self._serial_sock is not None:
            self._serial_sock.close()
        if self._serial_log is not None:
            self._serial_log.close()
        if self.qmp is not None:
            self.qmp.close()
        if self._ram is not None:
            try:
                self._ram.close()
            except BufferError:
                pass  # a caller still holds a view; the mapping goes at exit
        if self._ram_fd is not None:
            os.close(self._ram_fd)
        if self.shm_path is not None:
            try:
                os.unlink(self.shm_path)
            except FileNotFoundError:
                pass
        if self.tmp is not None and not os.environ.get("SIEVETRON_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)
        _live.discard(self)

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def cont(self):
        self.qmp.command("cont")

    # ------------------------------------------------------------------ QMP

    def command(self, name, args=None, timeout=10.0):
        """A QMP command; a dead QEMU becomes an AssertionError with context."""
        try:
            return self.qmp.command(name, args, timeout)
        except QMPError:
            # A broken QMP socket usually means QEMU is on its way out; give
            # it a moment to be reaped so the failure says so.
            try:
                self.proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                pass
            if not self.alive():
                raise AssertionError("QEMU is gone (during %s)\n%s" % (name, self.report())) from None
            raise

    def hmp(self, cmd, timeout=10.0):
        """A human monitor command, e.g. 'info registers'; returns its text."""
        return self.command("human-monitor-command", {"command-line": cmd}, timeout)

    @property
    def events(self):
        return self.qmp.events if self.qmp else []

    def pmem(self, addr, n):
        """n bytes of guest physical memory as the CPU sees it (device memory
        included), through QMP pmemsave.  Works without ram_file."""
        path = self.tmp / "pmem.bin"
        self.command("pmemsave", {"val": addr, "size": n, "filename": str(path)})
        data = path.read_bytes()
        if len(data) != n:
            raise HarnessError("pmemsave gave %d bytes, wanted %d" % (len(data), n))
        return data

    # --------------------------------------------------------------- screen

    def screen_bytes(self):
        if self.image_screen is not None:
            return self._image_cells()
        return self.pmem(TEXT_BASE, SCREEN_ROWS * SCREEN_COLS * 2)

    def image_base(self):
        """Run address of the image copy the processor is in, or None before
        the image runs.  Its entry loads its own descriptor table, at its
        run address, and a move loads the new copy's only once the copy is
        complete: GDTR names the copy whose data is current.  The machine
        must be stopped."""
        from image_syms import image_syms  # image_syms imports this module
        syms = image_syms(self.image_screen or "")
        regs = self.hmp("info registers")
        gdt = int(re.search(r"GDT=\s*([0-9a-f]+)", regs).group(1), 16)
        base = gdt - syms["gdt"]
        if base < 0 or base >= FOUR_GB:
            return None
        head = (build_dir() / (self.image_screen or "") / "image.bin").read_bytes()[:64]
        return base if self.pmem(base, len(head)) == head else None

    def _image_cells(self):
        """The cells from the running copy, the machine stopped for the read
        (the image may move between copies); blanks before the image runs."""
        from image_syms import image_syms
        n = SCREEN_ROWS * SCREEN_COLS * 2
        running = self.command("query-status")["running"]
        if running:
            self.command("stop")
        try:
            base = self.image_base()
            if base is None:
                return bytes(n)
            return self.pmem(base + image_syms(self.image_screen or "")["image_cells"], n)
        finally:
            if running:
                self.command("cont")

    def screen(self):
        """The text screen: 25 strings of 80 characters."""
        lines = decode_screen(self.screen_bytes())
        self._last_screen = lines
        return lines

    def attrs(self):
        """The attribute bytes: 25 lists of 80 ints."""
        a = self.screen_bytes()[1::2]
        return [list(a[r * SCREEN_COLS:(r + 1) * SCREEN_COLS]) for r in range(SCREEN_ROWS)]

    def cell(self, row, col):
        """(character, attribute) of one cell."""
        off = (row * SCREEN_COLS + col) * 2
        b = self.screen_bytes()[off:off + 2] if self.image_screen is not None \
            else self.pmem(TEXT_BASE + off, 2)
        return _CP437[b[0]], b[1]

    def serial_text(self):
        """Everything COM1 sent so far (bytes decoded 1:1 as Latin-1)."""
        with self._serial_lock:
            return self._serial_buf.decode("latin-1")

    def serial_write(self, data):
        """Send bytes into COM1.  QEMU takes only what the UART's receive
        FIFO has room for; the rest waits in the socket, nothing is dropped."""
        if self._serial_sock is None:
            raise HarnessError("machine has no serial port connected")
        if isinstance(data, str):
            data = data.encode("latin-1")
        self._serial_sock.sendall(data)

    def report(self, last_screen=None, serial_tail=2000):
        """Context for a failure message: screen, serial, QEMU's state."""
        out = []
        lines = last_screen or self._last_screen
        if lines is None and self.alive():
            try:
                lines = self.screen()
            except (HarnessError, AssertionError):
                lines = None
        if lines is not None:
            out.append("--- screen ---")
            out += ["%2d|%s|" % (r, l) for r, l in enumerate(lines)]
        if self.serial:
            text = self.serial_text()
            out.append("--- serial (last %d of %d chars) ---" % (min(serial_tail, len(text)), len(text)))
            out.append(text[-serial_tail:])
        if self.proc is not None and self.proc.poll() is not None:
            out.append("--- QEMU exited with status %s%s ---" % (
                self.proc.returncode, " (overall time-out %s s)" % self.timeout if self._expired else ""))
        interesting = [e["event"] for e in self.events if e["event"] not in ("RESUME",)]
        if interesting:
            out.append("--- QMP events: %s ---" % " ".join(interesting[-20:]))
        qemu_out = self._qemu_output()
        if qemu_out:
            out.append(qemu_out)
        return "\n".join(out)

    def _qemu_output(self):
        try:
            text = self._qemu_log.read_text(errors="replace").strip()
        except (OSError, AttributeError):
            return ""
        return "--- QEMU output ---\n" + text[-3000:] if text else ""

    # ---------------------------------------------------------------- waits

    def _check_running(self, what):
        if not self.alive():
            why = "overall time-out of %s s expired" % self.timeout if self._expired else "QEMU exited"
            raise AssertionError("%s while waiting for %s\n%s" % (why, what, self.report()))

    def wait_until(self, predicate, timeout, what="condition", poll=0.1):
        """Call predicate() until it returns something true, and return that."""
        deadline = time.monotonic() + timeout
        while True:
            self._check_running(what)
            try:
                result = predicate()
            except (HarnessError, AssertionError):
                self._check_running(what)
                raise
            if result:
                return result
            if time.monotonic() > deadline:
                raise AssertionError("timed out after %.1f s waiting for %s\n%s"
                                     % (timeout, what, self.report()))
            time.sleep(poll)

    def wait_for(self, text, timeout=10.0, row=None, poll=0.1):
        """Wait until text shows on the screen (on row `row` if given);
        returns (row, col) of the first place it shows."""
        def find():
            lines = self.screen()
            for r in ([row] if row is not None else range(SCREEN_ROWS)):
                c = lines[r].find(text)
                if c >= 0:
                    return (r, c)
            return None
        where = "" if row is None else " on row %d" % row
        return self.wait_until(find, timeout, "%r on the screen%s" % (text, where), poll)

    def wait_gone(self, text, timeout=10.0, row=None, poll=0.1):
        """Wait until text no longer shows (anywhere, or on row `row`)."""
        def gone():
            lines = self.screen()
            rows = [lines[row]] if row is not None else lines
            return all(text not in l for l in rows)
        where = "" if row is None else " from row %d" % row
        self.wait_until(gone, timeout, "%r to go%s" % (text, where), poll)

    def wait_serial(self, text, timeout=10.0, since=0, poll=0.05):
        """Wait until text arrives on COM1 at or after index `since` of
        serial_text(); returns the index just past it, to chain waits."""
        if not self.serial:
            raise HarnessError("machine has no serial port connected")

        def find():
            i = self.serial_text().find(text, since)
            return i + len(text) if i >= 0 else None  # > 0: text is not empty
        if not text:
            return since
        return self.wait_until(find, timeout, "%r on the serial port" % text, poll)

    # ----------------------------------------------------------------- keys

    def send_key(self, name, hold_ms=None):
        """Press and release one key or a combination: 'esc', 'f1', 'ret',
        'shift-a', 'ctrl-alt-delete' (QEMU qcode names joined by '-'), or a
        list of qcode names."""
        names = name.split("-") if isinstance(name, str) else list(name)
        hold = self.key_hold_ms if hold_ms is None else hold_ms
        self.command("send-key", {"keys": [{"type": "qcode", "data": n} for n in names],
                                  "hold-time": hold})

    def type_keys(self, text, pause=None):
        """Type characters one key at a time, pausing between keys so the
        program's polling loop keeps the i8042's 16-byte queue from
        overflowing."""
        combos = [keys_for_char(c) for c in text]  # reject bad text before typing any
        pause = self.key_pause if pause is None else pause
        for keys in combos:
            self.send_key(keys)
            time.sleep(pause)

    # ------------------------------------------------------------ guest RAM

    def _need_ram(self):
        if self._ram is None:
            raise HarnessError("guest RAM access needs Machine(ram_file=True)")

    def phys_offset(self, addr, n=1):
        """Offset in the RAM file of guest physical address addr (the n bytes
        from addr must lie in one RAM range)."""
        for start, end, off in self.ram_map:
            if start <= addr and addr + n - 1 <= end:
                return off + addr - start
        raise ValueError("guest physical 0x%x+%d is not in RAM (map: %s)" % (
            addr, n, ", ".join("%x-%x" % (s, e) for s, e, _ in self.ram_map)))

    def read_phys(self, addr, n):
        self._need_ram()
        off = self.phys_offset(addr, n)
        return bytes(self._ram[off:off + n])

    def write_phys(self, addr, data):
        self._need_ram()
        off = self.phys_offset(addr, len(data))
        self._ram[off:off + len(data)] = bytes(data)

    def read32(self, addr):
        return struct.unpack("<I", self.read_phys(addr, 4))[0]

    def write32(self, addr, value):
        self.write_phys(addr, struct.pack("<I", value & 0xFFFFFFFF))

    @staticmethod
    def _bit_byte(addr, bit):
        # Bit numbers count from addr upwards, little endian: bit 13 of the
        # dword at addr is bit 5 of the byte at addr+1.
        return addr + bit // 8, 1 << (bit % 8)

    def flip_bit(self, addr, bit):
        """Flip one bit once (a soft error)."""
        self._need_ram()
        byte, mask = self._bit_byte(addr, bit)
        off = self.phys_offset(byte)
        self._ram[off] ^= mask

    def _injector(self, mode, args, what, period):
        self._need_ram()
        argv = ["setpriv", "--pdeathsig", "KILL", sys.executable, "-c", _INJECTOR,
                str(self._ram_fd), mode, repr(period)] + [str(a) for a in args]
        inj = Injector(argv, self._ram_fd, self.tmp / ("injector-%d.err" % len(self._injectors)), what)
        self._injectors.append(inj)
        return inj

    def stick_bit(self, addr, bit, value, period=20e-6):
        """Keep one bit at value (a stuck cell) from a separate process that
        re-forces it every ~period seconds.  Returns a handle with stop().

        A guest read straight after a store may still see the stored value;
        a later read sees the stuck one.  Host scheduling can leave gaps of
        a few milliseconds."""
        byte, mask = self._bit_byte(addr, bit)
        return self._injector("stick", [self.phys_offset(byte), mask, 1 if value else 0],
                              "stick 0x%x bit %d at %d" % (addr, bit, 1 if value else 0), period)

    def alias(self, addr_a, addr_b, period=20e-6):
        """Address fault: the words at addr_a and addr_b read and write as
        one cell.  A process copies every change of one word to the other,
        some tens of microseconds late; a guest that reads the other word
        sooner still sees its old value."""
        return self._injector("mirror", [self.phys_offset(addr_a, 4), self.phys_offset(addr_b, 4)],
                              "alias 0x%x 0x%x" % (addr_a, addr_b), period)

    def block_transition(self, addr, bit, rising, period=20e-6):
        """Transition fault: the bit cannot go from 0 to 1 (rising=True) or
        from 1 to 0; a process undoes every such change soon after it."""
        byte, mask = self._bit_byte(addr, bit)
        return self._injector("transition", [self.phys_offset(byte), mask, 1 if rising else 0],
                              "no %s at 0x%x bit %d" % ("0->1" if rising else "1->0", addr, bit),
                              period)

    def flip_after_store(self, addr, bit, delay=0.0, wait=2.0, period=20e-6):
        """A single soft error: the bit flips once, `delay` seconds after the
        next store that changes the dword at addr, so that it lands on data
        the program has just written; or `wait` seconds from now when no
        store changes it by then.  The handle's stdout says "flipped"."""
        byte, mask = self._bit_byte(addr, bit)
        return self._injector("flipafter", [self.phys_offset(addr, 4), 4, self.phys_offset(byte),
                                            mask, int(delay * 1e6), int(wait * 1000)],
                              "flip 0x%x bit %d after a store" % (addr, bit), period)

    def decay_bit(self, addr, bit, charged, hold, period=1e-3):
        """A leaky cell: the bit, while it holds `charged`, changes to the
        other value once the dword at addr has gone `hold` seconds without
        a store.  Rewriting the word in time keeps it."""
        byte, mask = self._bit_byte(addr, bit)
        return self._injector("decay", [self.phys_offset(addr, 4), 4, self.phys_offset(byte), mask,
                                        1 if charged else 0, int(hold * 1000)],
                              "decay 0x%x bit %d from %d after %.1f s" % (addr, bit, charged, hold),
                              period)

    def couple(self, aggressor_addr, victim_addr, victim_bit, mode="flip", width=4, period=20e-6):
        """Coupling fault: whenever the `width`-byte word at aggressor_addr
        changes, flip ('flip') or force ('force0', 'force1') the victim bit.
        Changes closer together than one poll count as one."""
        if mode not in ("flip", "force0", "force1"):
            raise ValueError("mode must be flip, force0 or force1")
        byte, mask = self._bit_byte(victim_addr, victim_bit)
        return self._injector(mode, [self.phys_offset(aggressor_addr, width), width,
                                     self.phys_offset(byte), mask],
                              "%s 0x%x bit %d on 0x%x" % (mode, victim_addr, victim_bit, aggressor_addr),
                              period)
