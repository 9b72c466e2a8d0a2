#!/bin/sh
# Installs what building and testing need on a Debian machine, or, when not
# root, prints the exact line that would.  Usage: need.sh build|run|test|sign
set -e
case "${1:-}" in
  -h | --help)
    echo "usage: tools/need.sh [build|run|test|sign]"
    echo "Installs the Debian packages that building (build), running in QEMU (run),"
    echo "testing (test, the default) or signing for Secure Boot (sign) needs, when"
    echo "run as root; otherwise prints the apt-get line that would.  Exit status 1"
    echo "when packages are missing and not installed."
    exit 0
    ;;
esac
what=${1:-test}
pkgs=""
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || pkgs="$pkgs cmake"
have make || pkgs="$pkgs make"
have python3 || pkgs="$pkgs python3"
have readelf || pkgs="$pkgs binutils"
# The CD image (El Torito, hybrid) is written by xorriso.
have xorriso || pkgs="$pkgs xorriso"
# The EFI system partitions (FAT) are written with mtools.
have mformat || pkgs="$pkgs mtools"
# 32-bit compiles need the multilib runtime, not just the compiler.
if ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null >/dev/null 2>&1; then
  pkgs="$pkgs g++ g++-multilib"
fi
if [ "$what" = run ] || [ "$what" = test ]; then
  have qemu-system-i386 || pkgs="$pkgs qemu-system-x86"
  # The UEFI starts run on the distribution's firmware for virtual machines,
  # its plain build and its SMM build (which keeps low memory of its own).
  [ -f /usr/share/OVMF/OVMF_CODE.fd ] && [ -f /usr/share/OVMF/OVMF_CODE_4M.secboot.fd ] ||
    pkgs="$pkgs ovmf"
fi
if [ "$what" = test ]; then
  [ -f /usr/src/googletest/CMakeLists.txt ] || pkgs="$pkgs googletest"
  have setpriv || pkgs="$pkgs util-linux"
  # The boot loader starts: a GRUB rescue CD (grub-mkrescue with the PC
  # modules, and xorriso and mtools behind it), QEMU's network boot ROMs, and
  # PXELINUX with its multiboot module.
  have grub-mkrescue || pkgs="$pkgs grub-common"
  [ -d /usr/lib/grub/i386-pc ] || pkgs="$pkgs grub-pc-bin"
  [ -f /usr/lib/ipxe/qemu/pxe-e1000.rom ] || pkgs="$pkgs ipxe-qemu"
  [ -f /usr/lib/PXELINUX/pxelinux.0 ] || pkgs="$pkgs pxelinux"
  [ -f /usr/lib/syslinux/modules/bios/mboot.c32 ] || pkgs="$pkgs syslinux-common"
  # The report's picture is rendered to PNG and its pixels read back.
  have rsvg-convert || pkgs="$pkgs librsvg2-bin"
  # The result code on the screen is read back by an independent decoder.
  have zbarimg || pkgs="$pkgs zbar-tools"
fi
# Signing the UEFI application for Secure Boot (make sign), and its tests,
# which also take the firmware's test key out of its passphrase with openssl;
# the shim media carry the distribution's signed shim and MokManager.
if [ "$what" = sign ] || [ "$what" = test ]; then
  have sbsign || pkgs="$pkgs sbsigntool"
  [ -f /usr/lib/shim/shimx64.efi.signed ] || pkgs="$pkgs shim-signed"
fi
if [ "$what" = test ]; then
  have openssl || pkgs="$pkgs openssl"
fi
[ -n "$pkgs" ] || exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends $pkgs
else
  echo "Missing packages. Install them with:"
  echo "  sudo apt-get install -y$pkgs"
  exit 1
fi
