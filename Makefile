# make run   builds the floppy image and boots it in QEMU, screen in this terminal
# make test  builds everything and runs the unit and end-to-end tests
# make image builds the floppy image only
BUILD ?= build
CMAKE_FLAGS ?=
QEMU_MEM ?= 64

.PHONY: all image run test clean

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

clean:
	rm -rf $(BUILD)
