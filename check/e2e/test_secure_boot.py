"""Secure Boot: OVMF with Secure Boot enforced and the distribution's test
("snakeoil") keys enrolled takes the media signed with that key by
tools/sievetron-sign and refuses the unsigned application and a signed one
with one byte changed, before the tester says a word.  A disk image whose
option block was written after signing, with the key, starts, runs as the
block says and finds a stuck bit at its address.  With the third-party
certificate authority's keys instead, the shim medium starts the shim,
which refuses the tester until its certificate is enrolled and says so;
enrolled through the shim's key manager, the tester starts and runs."""
import importlib.machinery
import importlib.util
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import uefi
from harness import Machine, build_dir, repo_root
from uefi import QEMU64, started

SECURE_CODE = Path("/usr/share/OVMF/OVMF_CODE_4M.secboot.fd")
SNAKEOIL_VARS = Path("/usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd")
# The variables with the third-party UEFI certificate authority's keys in
# db, which the distribution's shim is signed by.
THIRD_PARTY_VARS = Path("/usr/share/OVMF/OVMF_VARS_4M.ms.fd")
SNAKEOIL_KEY = Path("/usr/share/ovmf/PkKek-1-snakeoil.key")
SNAKEOIL_CERT = Path("/usr/share/ovmf/PkKek-1-snakeoil.pem")
SNAKEOIL_PASS = "snakeoil"          # README.Debian of the ovmf package
TOOLS = repo_root() / "tools"
APP_STARTS = "Sievetron: starting the memory tester"
# The firmware's boot manager prints each boot option's fate, then this
# once it has none left.
NOTHING_LEFT = "No bootable option or device was found"
# The shim refuses the tester while its certificate is not enrolled, and
# says so; its key manager, MokManager, then enrols the certificate from
# the medium ("Enroll key from disk", the volume, the file, "Continue",
# "Yes") and restarts the machine, after which the shim starts the tester.
# Each text with the keys that answer it.
SHIM_ENROLMENT = (("Verification failed: (0x1A) Security Violation", ["ret"]),
                  ("Press any key to perform MOK management", ["ret"]),
                  ("Enroll key from disk", ["down", "ret"]),
                  ("SIEVETRON", ["ret"]),
                  # The root's entries in their order: REPORT.TXT (the report
                  # file), EFI, then the certificate.
                  ("sievetron.cer", ["down", "down", "ret"]),
                  ("View key 0", ["down", "ret"]),
                  ("Enroll the key(s)?", ["down", "ret"]),
                  ("Reboot", ["ret"]))
# The block's words for the signed disk: test 1 (own address), which a
# stuck bit fails on every pass, below 128 MB.
WORDS = "tests=1 upper=128m"
UPPER = 128 << 20
DISK_REFUSED = re.compile(r'failed to load Boot\w+ "UEFI QEMU HARDDISK[^\n]*: Access Denied')


def load_signer():
    loader = importlib.machinery.SourceFileLoader("sievetron_sign", str(TOOLS / "sievetron-sign"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


signer = load_signer()


def tool(*args):
    r = subprocess.run([sys.executable, *map(str, args)], capture_output=True, text=True,
                       timeout=120)
    if r.returncode:
        raise AssertionError("%s failed (%d): %s" % (args[0], r.returncode, r.stderr))
    return r


def secure_machine(case, media, cdrom=False, variables=SNAKEOIL_VARS, **kw):
    """QEMU's q35 with SMM, whose firmware keeps its variables where the
    operating system cannot write them: the Secure Boot build requires it."""
    d = Path(tempfile.mkdtemp(prefix="sievetron-sb-"))
    case.addCleanup(shutil.rmtree, d, True)
    shutil.copyfile(variables, d / "vars.fd")
    boot = ["-global", "driver=cfi.pflash01,property=secure,value=on",
            "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=%s" % SECURE_CODE,
            "-drive", "if=pflash,format=raw,unit=1,file=%s" % (d / "vars.fd"),
            "-drive", "file=%s,format=raw,if=ide,%s" % (
                media, "index=2,media=cdrom,readonly=on" if cdrom else "index=0")]
    kw.setdefault("timeout", 300)
    return Machine(qemu=QEMU64, cpu="qemu64", machine="q35,smm=on", memory=256, boot=boot,
                   image_screen="", **kw)


def first_section_middle(data, app):
    """The offset of the middle of the first section's bytes of the PE image
    at app: code, which the signature covers."""
    pe = app + struct.unpack_from("<I", data, app + 0x3C)[0]
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    section = pe + 24 + opt_size
    raw_size, raw_at = struct.unpack_from("<II", data, section + 16)
    return app + raw_at + raw_size // 2


@unittest.skipUnless(shutil.which("sbsign") and SECURE_CODE.is_file(),
                     "needs sbsigntool and the Secure Boot build of OVMF")
class SecureBoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="sievetron-sb-keys-"))
        cls.key = cls.dir / "snakeoil.key"
        subprocess.run(["openssl", "pkey", "-in", str(SNAKEOIL_KEY), "-passin",
                        "pass:" + SNAKEOIL_PASS, "-out", str(cls.key)], check=True,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def signed(self, name, *how):
        out = Path(tempfile.mkdtemp(prefix="sievetron-sb-", dir=self.dir))
        tool(TOOLS / "sievetron-sign", "--key", self.key, "--cert", SNAKEOIL_CERT, *how,
             "--out", out, build_dir() / name)
        return out / name

    def test_only_the_intact_signed_application_is_started(self):
        unsigned = self.dir / "unsigned.img"
        shutil.copyfile(build_dir() / "sievetron-efi.img", unsigned)
        altered = self.signed("sievetron-efi.img")
        data = bytearray(altered.read_bytes())
        data[first_section_middle(data, signer.signed_apps(data)[0])] ^= 0x01
        altered.write_bytes(data)
        for name, media, cdrom, starts in (
                ("unsigned", unsigned, False, False),
                ("one byte changed", altered, False, False),
                ("signed FAT image", self.signed("sievetron-efi.img"), False, True),
                ("signed CD image", self.signed("sievetron.iso"), True, True)):
            with self.subTest(name), secure_machine(self, media, cdrom) as m:
                if starts:
                    m.wait_serial(APP_STARTS, timeout=180)
                else:
                    m.wait_serial(NOTHING_LEFT, timeout=180)
                    serial = m.serial_text()
                    self.assertRegex(serial, DISK_REFUSED, m.report())
                    self.assertNotIn("Sievetron", serial, m.report())

    def test_options_written_with_the_key_after_signing_start_and_find_a_stuck_bit(self):
        disk = self.signed("sievetron-usb.img")
        before = disk.read_bytes()
        r = subprocess.run([sys.executable, str(TOOLS / "sievetron-options"), str(disk), WORDS],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("signed UEFI application", r.stderr)
        self.assertEqual(disk.read_bytes(), before)
        tool(TOOLS / "sievetron-options", "--key", self.key, "--cert", SNAKEOIL_CERT, disk, WORDS)
        with secure_machine(self, disk, ram_file=True) as m:
            m.wait_serial(APP_STARTS, timeout=180)
            # The application refuses, and says why, where the firmware
            # keeps the memory the tester needs.
            m.wait_until(lambda: "Not started." in m.serial_text()
                         or uefi.BANNER in m.screen()[0], 240, "the start-up screen")
            self.assertNotIn("Not started.", m.serial_text(), m.report())
            t = started(m, timeout=60)
            m.wait_until(lambda: m.screen()[2][36:38].strip() == "1"
                         and "-  128M" in m.screen()[3], 60, "test 1 below 128 MB")
            # A word in the middle of the largest range of free memory the
            # firmware handed over below the limit (its SMM build keeps
            # some of the first 32 MB).
            low, high = max(((a, min(b, UPPER)) for a, b in uefi.handed_ram(uefi.boot_info(t))
                             if a < UPPER), key=lambda r: r[1] - r[0])
            stuck = (low + high) // 2 & ~0xF
            m.stick_bit(stuck, 3, 1)
            found = m.wait_until(lambda: [l for l in t.error_lines()
                                          if (l[0], l[1]) == (stuck >> 12, stuck & 0xFFF)],
                                 240, "the stuck bit at %#x" % stuck)
            page, offset, good, bad, bits, count = found[0]
            self.assertEqual(bits, 1 << 3, m.report())
            self.assertEqual(bad, good | bits, m.report())

    @unittest.skipUnless(Path(signer.SHIM).is_file(), "needs shim-signed")
    def test_through_the_shim_once_its_key_manager_enrolled_the_certificate(self):
        media = self.signed("sievetron-efi.img", "--shim")
        with secure_machine(self, media, variables=THIRD_PARTY_VARS, no_reboot=False,
                            timeout=600) as m:
            at = 0
            for i, (text, keys) in enumerate(SHIM_ENROLMENT):
                # The first screen comes after the whole Secure Boot firmware's
                # start, which a loaded host can stretch past two minutes.
                at = m.wait_serial(text, timeout=240 if i == 0 else 120, since=at)
                self.assertNotIn(APP_STARTS, m.serial_text(), m.report())
                for key in keys:
                    m.send_key(key)
            m.wait_serial(APP_STARTS, timeout=120, since=at)
            started(m, timeout=240)
