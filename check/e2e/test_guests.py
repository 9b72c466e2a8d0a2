"""The guests at once and the room for one guest, on made-up machines: a
small CI machine, a large one, one short of memory or of /dev/shm, and
E2E_JOBS; a guest too big for the host is skipped before QEMU starts."""
import contextlib
import io
import os
import unittest
from unittest import mock

import guests
from guests import Host
from harness import Machine

MB, GB = 1 << 20, 1 << 30


class GuestJobs(unittest.TestCase):
    def test_guests_at_once_follow_cores_memory_and_shm(self):
        cases = [
            ("two cores, 7 GB", Host(2, 7 * GB, 3584 * MB), {}, 2),
            ("fifteen cores, 24 GB", Host(15, 24 * GB, 24 * GB), {}, 15),
            ("short of memory", Host(16, 2 * GB, 24 * GB), {}, 3),
            ("short of /dev/shm", Host(8, 24 * GB, 300 * MB), {}, 2),
            ("memory unknown", Host(4, None, 24 * GB), {}, 4),
            ("nothing to spare", Host(4, 100 * MB, 0), {}, 1),
            ("E2E_JOBS", Host(2, 7 * GB, 3584 * MB), {"E2E_JOBS": "5"}, 5),
            ("E2E_JOBS on a tiny host", Host(1, 100 * MB, 0), {"E2E_JOBS": "3"}, 3),
        ]
        for what, h, env, jobs in cases:
            with self.subTest(what):
                self.assertEqual(guests.guest_jobs(h, env), jobs)

    def test_a_bad_e2e_jobs_is_ignored_with_a_note(self):
        h = Host(2, 7 * GB, 3584 * MB)
        for text in ("0", "-3", "four", ""):
            with self.subTest(text), contextlib.redirect_stderr(io.StringIO()) as err:
                self.assertEqual(guests.guest_jobs(h, {"E2E_JOBS": text}), 2)
                self.assertIn("E2E_JOBS", err.getvalue())


class Room(unittest.TestCase):
    def test_room_for_one_guest(self):
        ci = Host(2, 7 * GB, 3584 * MB)
        big = Host(15, 24 * GB, 8 * GB)
        cases = [
            ("6 GB file, 3.5 GB of /dev/shm", 6 * GB, True, ci, (), "/dev/shm"),
            ("6 GB file on a large host", 6 * GB, True, big, (), None),
            ("6 GB of memory, 4 GB available", 6 * GB, False, Host(2, 4 * GB, 0), (), "memory"),
            ("no file, memory unknown", 6 * GB, False, Host(2, None, 0), (), None),
            ("32 MB file on the CI host", 32 * MB, True, ci, (), None),
            ("32 MB, 200 MB available", 32 * MB, False, Host(1, 200 * MB, 0), (), "memory"),
            # The files of this process's other guests count; their
            # memory without a file does not take /dev/shm.
            ("a second 5 GB file", 5 * GB, True, big, ((5 * GB, True),), "/dev/shm"),
            ("5 GB file beside 5 GB without", 5 * GB, True, big, ((5 * GB, False),), None),
            ("beside 20 GB of other guests", 5 * GB, False, big, ((20 * GB, False),), "memory"),
        ]
        for what, ram, ram_file, h, others, why in cases:
            with self.subTest(what):
                got = guests.no_room(ram, ram_file, h, others)
                if why is None:
                    self.assertIsNone(got)
                else:
                    self.assertIn(why, got or "")

    def test_a_guest_too_big_for_shm_is_skipped_before_qemu_starts(self):
        small_shm = os.statvfs_result((4096, 4096, 0, 0, 3584 * MB // 4096, 0, 0, 0, 0, 255))
        # No QEMU and no image: the skip must come before either is needed.
        m = Machine(memory="6G", ram_file=True, qemu="/bin/false", boot=[])
        with mock.patch("os.statvfs", return_value=small_shm):
            with self.assertRaises(unittest.SkipTest) as skip:
                m.start()
        m.close()
        self.assertIn("/dev/shm has 3584 MB free", str(skip.exception))
        self.assertIsNone(m.proc)


if __name__ == "__main__":
    unittest.main()
