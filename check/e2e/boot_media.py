"""QEMU arguments that start the tester through a boot loader rather than
from the floppy: QEMU's own multiboot loader (-kernel), a GRUB rescue CD,
and network boots through the iPXE ROM of QEMU's network card, by an iPXE
script or through PXELINUX and its multiboot module."""
import shutil
import subprocess
import tempfile
from pathlib import Path

from harness import HarnessError, build_dir

IPXE_ROM = Path("/usr/lib/ipxe/qemu/pxe-e1000.rom")
PXELINUX = Path("/usr/lib/PXELINUX/pxelinux.0")
SYSLINUX_MODULES = Path("/usr/lib/syslinux/modules/bios")


def kernel_file():
    path = build_dir() / "sievetron.bin"
    if not path.is_file():
        raise HarnessError("no multiboot image at %s (build it first)" % path)
    return path


def kernel(line):
    """QEMU's -kernel: its option ROM loads the image as multiboot."""
    return ["-kernel", str(kernel_file()), "-append", line]


def _scratch(case):
    d = Path(tempfile.mkdtemp(prefix="sievetron-boot-"))
    case.addCleanup(shutil.rmtree, d, True)
    return d


def grub_cd(case, line):
    """A GRUB rescue CD whose only menu entry starts the image with `line`."""
    d = _scratch(case)
    root = d / "iso"
    (root / "boot" / "grub").mkdir(parents=True)
    shutil.copyfile(kernel_file(), root / "boot" / "sievetron.bin")
    (root / "boot" / "grub" / "grub.cfg").write_text(
        "set timeout=0\n"
        "menuentry \"Sievetron\" {\n"
        "  multiboot /boot/sievetron.bin %s\n"
        "  boot\n"
        "}\n" % line)
    iso = d / "grub.iso"
    r = subprocess.run(["grub-mkrescue", "-o", str(iso), str(root)], capture_output=True,
                       text=True, timeout=120)
    if r.returncode:
        raise HarnessError("grub-mkrescue failed:\n" + r.stderr[-2000:])
    return ["-cdrom", str(iso), "-boot", "d"]


def network(case, line):
    """A PXE boot: QEMU's DHCP hands out an iPXE script over TFTP, and the
    script loads the image as multiboot with `line`."""
    d = _scratch(case)
    shutil.copyfile(kernel_file(), d / "sievetron.bin")
    (d / "boot.ipxe").write_text("#!ipxe\nkernel sievetron.bin %s\nboot\n" % line)
    return _pxe(d, "boot.ipxe")


def pxelinux(case, line, config=None):
    """A PXE boot of PXELINUX, whose menu starts the image through mboot.c32
    with `line`; or with `config` as its whole pxelinux.cfg/default."""
    d = _scratch(case)
    shutil.copyfile(kernel_file(), d / "sievetron.bin")
    shutil.copyfile(PXELINUX, d / "pxelinux.0")
    for module in ("ldlinux.c32", "libcom32.c32", "mboot.c32"):
        shutil.copyfile(SYSLINUX_MODULES / module, d / module)
    (d / "pxelinux.cfg").mkdir()
    (d / "pxelinux.cfg" / "default").write_text(config or (
        "default sievetron\nprompt 0\nlabel sievetron\n"
        "  kernel mboot.c32\n  append sievetron.bin %s\n" % line))
    return _pxe(d, "pxelinux.0")


def _pxe(tftp_root, bootfile):
    return ["-netdev", "user,id=n,tftp=%s,bootfile=%s" % (tftp_root, bootfile),
            "-device", "e1000,netdev=n,romfile=%s" % IPXE_ROM, "-boot", "n"]
