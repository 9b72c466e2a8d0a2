# make run   builds the floppy image and boots it in QEMU, screen in this terminal
# make test  builds everything and runs the unit and end-to-end tests
# make image builds the images (floppy, DOS program, multiboot file, UEFI,
#            disk and CD), none of the tests' programs
# make matrix runs the fault-detection matrix and writes docs/fault-matrix.md
#             (MATRIX_ARGS="--runs 1 --tests 2,3" narrows it)
# E2E_JOBS=N sets how many QEMU guests the tests run at once (default: as
# many as the machine's cores, memory and /dev/shm allow, check/e2e/guests.py).
# make sign KEY=db.key CERT=db.crt  signs the UEFI application with your key,
#             in copies of the media in build/signed/, and in build/signed/shim/
#             copies that start it through the distribution's shim
#             (README, "Secure Boot")
BUILD ?= build
CMAKE_FLAGS ?=
QEMU_MEM ?= 64
# Compiles run on every core.
NPROC := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all image run test matrix clean sign

all: image

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

image: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(NPROC)

run:
	@tools/need.sh run
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(NPROC) --target floppy
	qemu-system-i386 -drive file=$(BUILD)/sievetron.img,format=raw,if=floppy \
	  -boot a -m $(QEMU_MEM) -display curses

# ctest runs as many tests side by side as the machine runs guests at once,
# and every test reads the same number from E2E_JOBS.  The tests skipped for
# want of memory or /dev/shm are named at the end.
test:
	@tools/need.sh test
	$(MAKE) $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(NPROC) --target tests
	@jobs=$$(python3 check/e2e/guests.py) || exit 1; \
	echo "make test: $$jobs guests at once (E2E_JOBS)"; \
	E2E_JOBS=$$jobs ctest --test-dir $(BUILD) --output-on-failure --timeout 1200 -j$$jobs; \
	status=$$?; \
	grep -h "skipped 'no room" $(BUILD)/Testing/Temporary/LastTest.log | sed 's/^/make test: /'; \
	exit $$status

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
