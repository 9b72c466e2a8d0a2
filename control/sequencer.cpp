// do_test: one unit of work per entry to the image.
//
// Until the test sequencer takes this place, a unit exercises the entry path
// for real: it shows where the image runs and how often it was entered,
// checks that the stored pointer tables follow the image, re-enters the image
// in place and every 16th unit moves it between the low and the high run
// address.  Pressing E raises a divide error, for the exception path.
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/serial.h"
#include "control/mover.h"
#include "control/pagetables.h"
#include "control/variables.h"
#include "hw/hw.h"
#include "memmap/memmap.h"
#include "startup/image_symbols.h"
#include "startup/layout.h"

namespace {

uint32_t entries, moves, boot_addr;
volatile uint32_t divisor;

bool inside_image(const void* p) {
  uint32_t a = (uint32_t)p;
  return a >= image_start() && a < image_start() + image_size();
}

bool pointers_follow() {
  for (int i = 0; tseq[i].title; i++) {
    if (!inside_image(tseq[i].title)) return false;
  }
  const uint32_t* dirs[] = {pd0, pd1, pd2, pd3};
  for (int n = 0; n < 4; n++) {
    if (pdp[2 * n] != (uint32_t)dirs[n] + 1) return false;
  }
  return v == &variables;
}

}  // namespace

extern "C" void do_test() {
  finish_move();
  if (!firsttime) {
    if (image_start() != kLowRunAddr) {
      boot_addr = image_start();
      move_to(kLowRunAddr);
    }
    firsttime = 1;
    serial_echo_init();
    if (firmware == 0 && memsz_mode != 3) {
      if (query_linuxbios()) {
        firmware = 2;
      } else if (query_pcbios()) {
        firmware = 1;
      }
    }
    mem_size();
    cprint(4, 0, "Memory  : ");
    aprint(4, 10, v->mem_pages);
    cprint(0, 0, "Sievetron");
    cprint(1, 0, "Booted at");
    hprint(1, 10, boot_addr);
  }
  entries++;
  cprint(2, 0, "Running at");
  hprint(2, 11, image_start());
  cprint(3, 0, "Entries");
  dprint(3, 8, entries, 9, 0);
  cprint(3, 18, "Moves");
  dprint(3, 24, moves, 6, 0);
  cprint(6, 0, pointers_follow() ? "Pointers ok " : "Pointers BAD");
  check_input();
  // Scan code of E pressed (set 1).
  if ((inb(0x64) & 1) && inb(0x60) == 0x12) {
    cprint(5, 0, "Divide");
    uint32_t q = 7 / divisor;
    divisor = q;
  }
  uint32_t next = image_start();
  if (entries % 16 == 0) {
    next = next == kLowRunAddr ? kHighRunAddr : kLowRunAddr;
    moves++;
  }
  move_to(next);
}
