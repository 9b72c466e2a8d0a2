"""How many guests this machine runs at once, and whether a guest fits.

Every end-to-end test boots QEMU guests under TCG: each keeps a host core
busy and holds its RAM in host memory, the fault tests' guests in a file in
/dev/shm.  `guest_jobs()` says how many run at once: `make test` runs that
many tests side by side (ctest -j), and a test that boots several guests
together (the fleet, the fault matrix) boots no more at a time.
`no_room()` says why one guest cannot run here; `Machine.start` then skips
its test (`skip_unless_room`) instead of filling the host.

E2E_JOBS=N in the environment sets the number of guests at once (a
positive whole number; anything else is ignored with a note on stderr).

    python3 guests.py      prints the number, for make test
"""
import os
import sys
import unittest
from collections import namedtuple

MB = 1 << 20
# What one small guest (16 to 128 MB of RAM) takes on the host: QEMU, its
# translated code and the RAM it touches; and its RAM file in /dev/shm.
GUEST_MEMORY = 512 * MB
GUEST_SHM = 128 * MB
# Kept for the host and the tests' own processes beside the guests.
RESERVE = 256 * MB

# cpus: the cores this process may run on; memory: MemAvailable in bytes
# (None where the kernel does not say); shm: bytes free in /dev/shm.
Host = namedtuple("Host", "cpus memory shm")


def _cpus():
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _mem_available(path="/proc/meminfo"):
    try:
        with open(path) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key == "MemAvailable":
                    return int(value.split()[0]) * 1024  # the kernel counts in kB
    except (OSError, ValueError, IndexError):
        pass
    return None


def _shm_free(path="/dev/shm"):
    try:
        st = os.statvfs(path)
    except OSError:
        return 0
    return st.f_bavail * st.f_frsize


def host():
    """The machine as it stands now."""
    return Host(_cpus(), _mem_available(), _shm_free())


def _forced(env):
    text = env.get("E2E_JOBS")
    if text is None:
        return None
    try:
        n = int(text)
    except ValueError:
        n = 0
    if n > 0:
        return n
    print("E2E_JOBS=%r is not a positive whole number: ignored" % text, file=sys.stderr)
    return None


def guest_jobs(h=None, env=None):
    """Guests at once: one a core, no more than memory and /dev/shm hold
    small guests for, at least one; E2E_JOBS wins."""
    forced = _forced(os.environ if env is None else env)
    if forced:
        return forced
    h = h or host()
    n = min(h.cpus, h.shm // GUEST_SHM)
    if h.memory is not None:
        n = min(n, (h.memory - RESERVE) // GUEST_MEMORY)
    return max(1, n)


def no_room(ram_bytes, ram_file, h=None, others=()):
    """Why a guest with ram_bytes of RAM (in a /dev/shm file if ram_file)
    cannot run now, or None.  others: (ram_bytes, ram_file) of the guests
    this process runs already, whose RAM may not all be in use yet."""
    h = h or host()
    files = ram_bytes + sum(b for b, f in others if f)
    if ram_file and files > h.shm:
        return "/dev/shm has %d MB free, the guests' RAM files need %d MB" % (h.shm // MB,
                                                                            files // MB)
    need = ram_bytes + sum(b for b, _ in others) + RESERVE
    if h.memory is not None and need > h.memory:
        return "the host has %d MB of memory available, the guests need %d MB" % (
            h.memory // MB, need // MB)
    return None


def skip_unless_room(ram_bytes, ram_file, h=None, others=()):
    """Skips the running test, saying why, when the guest cannot run here."""
    why = no_room(ram_bytes, ram_file, h, others)
    if why:
        raise unittest.SkipTest("no room for a guest of %d MB: %s" % (ram_bytes // MB, why))


def batches(items, n):
    """items in lists of at most n, in order."""
    items = list(items)
    return [items[i:i + n] for i in range(0, len(items), max(1, n))]


if __name__ == "__main__":
    print(guest_jobs())
