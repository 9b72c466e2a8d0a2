"""The signing tool on every medium of the build that carries the UEFI
application: the application verifies against the certificate, holds one
signature however often it is signed, its EFI system partition carries the
certificate, and nothing of the BIOS side changes.  The option tool leaves
a signed medium alone without the key, and signs it again with it."""
import importlib.machinery
import importlib.util
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
SIGN = os.path.join(TOOLS, "sievetron-sign")
OPTIONS = os.path.join(TOOLS, "sievetron-options")
BUILD = os.environ.get("SIEVETRON_BUILD")
MEDIA = ("BOOTX64.EFI", "sievetron-efi.img", "sievetron-usb.img", "sievetron.iso")
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def load(name, path):
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


signer = load("sievetron_sign", SIGN)
options = load("sievetron_options", OPTIONS)


def run(tool, *args):
    r = subprocess.run([sys.executable, tool, *args], capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout, r.stderr


def read(path):
    with open(path, "rb") as f:
        return f.read()


def key_pair(folder, name):
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".crt")
    subprocess.run(["openssl", "req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes",
                    "-days", "1", "-subj", "/CN=%s/" % name, "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    return key, cert


@unittest.skipUnless(BUILD and shutil.which("sbsign") and shutil.which("openssl"),
                     "needs SIEVETRON_BUILD, sbsigntool and openssl")
class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="sievetron-sign-keys-")
        cls.key, cls.cert = key_pair(cls.keys, "fleet")
        cls.other_key, _ = key_pair(cls.keys, "other")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sievetron-sign-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def sign(self, *paths):
        return run(SIGN, "--key", self.key, "--cert", self.cert, "--out", self.dir, *paths)

    def esp_file(self, path, at, name):
        out = os.path.join(self.dir, "extracted")
        subprocess.run(["mcopy", "-n", "-i", "%s@@%d" % (path, at), name, out], check=True,
                       capture_output=True, env=MTOOLS_ENV)
        data = read(out)
        os.remove(out)
        return data

    def assert_signed_once(self, app, name):
        path = os.path.join(self.dir, "app.efi")
        with open(path, "wb") as f:
            f.write(app)
        r = subprocess.run(["sbverify", "--cert", self.cert, path], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, "%s: %s" % (name, r.stderr))
        listed = subprocess.run(["sbverify", "--list", path], capture_output=True, text=True)
        self.assertEqual(len(re.findall(r"^signature \d+$", listed.stdout, re.M)), 1, name)

    def test_every_medium_signed_once_with_the_certificate_beside_and_its_bios_side_kept(self):
        originals = {name: os.path.join(BUILD, name) for name in MEDIA}
        self.assertEqual(self.sign(*originals.values())[0], 0)
        with open(self.cert) as f:
            der = ssl.PEM_cert_to_DER_cert(f.read())
        self.assertEqual(read(os.path.join(self.dir, "sievetron.cer")), der)
        for name in MEDIA:
            path = os.path.join(self.dir, name)
            # Signed a second time, it stays as it is.
            data = read(path)
            self.assertEqual(run(SIGN, "--key", self.key, "--cert", self.cert, path)[0], 0, name)
            self.assertEqual(read(path), data, name)
            before = read(originals[name])
            where = signer.places(data)
            if where is None:
                self.assert_signed_once(data, name)
                continue
            self.assertEqual(len(where), 1, name)
            at = where[0]
            self.assert_signed_once(self.esp_file(path, at, signer.APP), name)
            self.assertEqual(self.esp_file(path, at, "::/sievetron.cer"), der, name)
            # Only the EFI system partition changed: the BIOS start, its
            # boot record and the file system around it are as built.
            changed = [i for i in range(len(data)) if data[i] != before[i]]
            self.assertTrue(changed, name)
            self.assertTrue(at <= changed[0] and changed[-1] < at + (4 << 20), name)

    @unittest.skipUnless(os.path.isfile(signer.SHIM), "needs shim-signed")
    def test_shim_media_start_the_shim_which_starts_the_signed_tester(self):
        media = [n for n in MEDIA if n != "BOOTX64.EFI"]
        self.assertEqual(self.sign(*(os.path.join(BUILD, n) for n in media))[0], 0)
        shim = os.path.join(self.dir, "shim")
        code, _, err = run(SIGN, "--key", self.key, "--cert", self.cert, "--shim", "--out", shim,
                           *(os.path.join(self.dir, n) for n in media))
        self.assertEqual(code, 0, err)
        for name in media:
            path = os.path.join(shim, name)
            at = signer.places(read(path))[0]
            self.assertEqual(self.esp_file(path, at, signer.APP), read(signer.SHIM), name)
            self.assertEqual(self.esp_file(path, at, "::/EFI/BOOT/mmx64.efi"),
                             read(signer.MOK_MANAGER), name)
            self.assert_signed_once(self.esp_file(path, at, signer.SHIM_NEXT), name)
        # New words: the tester is signed again, the shim stays the
        # distribution's.
        disk = os.path.join(shim, "sievetron-usb.img")
        code, _, err = run(OPTIONS, "--key", self.key, "--cert", self.cert, disk, "tests=2")
        self.assertEqual(code, 0, err)
        at = signer.places(read(disk))[0]
        self.assertEqual(self.esp_file(disk, at, signer.APP), read(signer.SHIM))
        tester = self.esp_file(disk, at, signer.SHIM_NEXT)
        self.assertIn(b"tests=2", tester)
        self.assert_signed_once(tester, "the shim disk's tester")
        # The bare application has no room for a shim beside it.
        code, _, err = run(SIGN, "--key", self.key, "--cert", self.cert, "--shim", "--out", shim,
                           os.path.join(BUILD, "BOOTX64.EFI"))
        self.assertEqual(code, 2)
        self.assertIn("the shim goes beside the application", err)

    def test_a_file_without_the_application_and_bad_keys(self):
        floppy = os.path.join(BUILD, "sievetron.img")
        code, _, err = self.sign(floppy)
        self.assertEqual(code, 1)
        self.assertIn("holds no UEFI application", err)
        # A key that is not the certificate's: sbsign or sbverify refuses,
        # and the file signed in place stays as it was.
        app = os.path.join(self.dir, "BOOTX64.EFI")
        shutil.copyfile(os.path.join(BUILD, "BOOTX64.EFI"), app)
        before = read(app)
        code, _, err = run(SIGN, "--key", self.other_key, "--cert", self.cert, app)
        self.assertEqual(code, 2, err)
        self.assertEqual(read(app), before)

    def test_option_tool_on_a_signed_disk_image(self):
        self.assertEqual(self.sign(os.path.join(BUILD, "sievetron-usb.img"))[0], 0)
        disk = os.path.join(self.dir, "sievetron-usb.img")
        signed = read(disk)
        words = "log passes=1 tests=2"
        code, _, err = run(OPTIONS, disk, words)
        self.assertEqual(code, 1)
        self.assertIn("--key KEY --cert CERT", err)
        self.assertEqual(read(disk), signed)
        self.assertEqual(run(OPTIONS, "--key", self.key, disk, words)[0], 2)
        # With a key that does not match, the signing fails and the file
        # keeps its words and its good signature.
        code, _, err = run(OPTIONS, "--key", self.other_key, "--cert", self.cert, disk, words)
        self.assertEqual(code, 2, err)
        self.assertEqual(read(disk), signed)
        self.assertEqual(run(OPTIONS, "--key", self.key, "--cert", self.cert, disk, words),
                         (0, words + "\n", ""))
        data = read(disk)
        # Both copies of the tester have the words; the BIOS copy's boot
        # record checks still hold, the UEFI copy's signature too.
        self.assertEqual({options.block_text(data, at, room)
                          for at, room in options.blocks(data)}, {words})
        span = options.boot_record_span(data)
        self.assertEqual(options.record_sums(data, span),
                         (int.from_bytes(data[options.MBR_IMAGE_SUM:][:2], "little"),
                          int.from_bytes(data[options.MBR_CRC:][:4], "little")))
        self.assert_signed_once(self.esp_file(disk, signer.places(data)[0], signer.APP), "disk")
        self.assertEqual([f for f in os.listdir(self.dir) if f.startswith(".sievetron")], [])


if __name__ == "__main__":
    unittest.main()
