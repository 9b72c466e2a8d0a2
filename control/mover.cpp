// The mover: the image runs at 0x2000 or at its high address (0x200000, or
// 0x100000 on a machine too small for that), or at the places a UEFI start
// chose from the firmware's map, and copies itself between them, so that the
// memory under its own low copy gets tested too.
#include "control/mover.h"

#include "console/screen.h"
#include "control/processors.h"
#include "errors/error.h"
#include "hw/hw.h"
#include "paging/windows.h"
#include "startup/boot_info.h"
#include "startup/image_symbols.h"
#include "startup/layout.h"
#include "startup/screen_cells.h"
#include "state/run_state.h"

extern "C" {
uint32_t move_target = kNoMove;
}

void copy_and_enter(uint32_t dest) {
  // Every entry starts the other processors afresh in its copy: none may
  // run in this one once it is overwritten or tested.
  cpus_park();
  uint32_t cur = image_start(), size = image_size();
  // Overlapping blocks: the copy would overwrite the code doing it, so it
  // runs from a stub outside both.  A disjoint copy cannot harm the running
  // image, and its stack, which the entry code uses for one call, stays
  // intact.
  if ((dest < cur && cur < dest + size) || (cur < dest && dest < cur + size)) {
    move_and_enter(dest, cur, size);
  }
  memmove((void*)dest, (const void*)cur, size);
  enter_image(dest);
}

// Every move is direct, even between overlapping places: no detour through
// memory that a small machine may not have.
void move_to(uint32_t dest) {
  move_target = dest;
  copy_and_enter(dest);
}

void finish_move() {
  if (move_target == image_start()) {
    move_target = kNoMove;
  } else if (move_target != kNoMove) {
    copy_and_enter(move_target);
  }
}

void restart() {
  // The menu may call from inside a unit above 4 GB: start-up runs on the
  // plain physical view.
  paging_off();
  run_reset();
  error_reset();
  // Blank the characters of rows 0 to 23; the colours stay for start-up.
  volatile uint8_t* text = screen_cells();
  for (int32_t cell = 0; cell < 24 * kCols; cell++) text[2 * cell] = ' ';
  move_to(low_run_addr());
}
