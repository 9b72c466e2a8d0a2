# make run   builds the floppy image and boots it in QEMU, screen in this terminal
# make test  builds everything and runs the unit and end-to-end tests
# make image builds the floppy image only
# make matrix runs the fault-detection matrix and writes docs/fault-matrix.md
#             (MATRIX_ARGS="--runs 1 --tests 2,3" narrows it)
# make sign KEY=db.key CERT=db.crt  signs the UEFI application with your key,
#             in copies of the media in build/signed/, and in build/signed/shim/
#             copies that start it through the distribution's shim
#             (README, "Secure Boot")
BUILD ?= build
CMAKE_FLAGS ?=
QEMU_MEM ?= 64

.PHONY: all image run test matrix clean sign

all: image

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

image: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j2

run:
	@tools/need.sh run
	$(MAKE) image
	qemu-system-i386 -drive file=$(BUILD)/sievetron.img,format=raw,if=floppy \
	  -boot a -m $(QEMU_MEM) -display curses

test:
	@tools/need.sh test
	$(MAKE) image
	ctest --test-dir $(BUILD) --output-on-failure --timeout 1200 -j2

matrix:
	$(MAKE) image
	SIEVETRON_BUILD=$(abspath $(BUILD)) python3 tools/matrix/matrix.py $(MATRIX_ARGS)

clean:
	rm -rf $(BUILD)

# Secure Boot: the media that carry the UEFI application, signed, beside
# the unsigned build (tools/sievetron-sign); the shim's copies are made from
# the signed ones, so a key's passphrase is asked for once a medium.
SHIM_MEDIA = sievetron-efi.img sievetron-usb.img sievetron.iso
SIGNED_MEDIA = BOOTX64.EFI $(SHIM_MEDIA)
sign: $(BUILD)/CMakeCache.txt
	@test -n "$(KEY)" -a -n "$(CERT)" || { echo "usage: make sign KEY=db.key CERT=db.crt"; exit 2; }
	@tools/need.sh sign
	cmake --build $(BUILD) -j2 --target media
	tools/sievetron-sign --key $(KEY) --cert $(CERT) --out $(BUILD)/signed \
	  $(addprefix $(BUILD)/,$(SIGNED_MEDIA))
	tools/sievetron-sign --key $(KEY) --cert $(CERT) --shim --out $(BUILD)/signed/shim \
	  $(addprefix $(BUILD)/signed/,$(SHIM_MEDIA))
