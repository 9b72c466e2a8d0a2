// The mover: the image runs at 0x2000 or 0x200000 and copies itself between
// them, so that the memory under its own low copy gets tested too.
#include "control/mover.h"

#include "console/screen.h"
#include "control/variables.h"
#include "errors/error.h"
#include "hw/hw.h"
#include "startup/image_symbols.h"
#include "startup/layout.h"

extern "C" {
uint32_t move_target = kNoMove;
}

void copy_and_enter(uint32_t dest) {
  // The byte copy is overlap-safe; the old copy's stack, which the entry
  // code uses for one call, is not overwritten by the destinations used.
  memmove((void*)dest, (const void*)image_start(), image_size());
  enter_image(dest);
}

void move_to(uint32_t dest) {
  move_target = dest;
  uint32_t cur = image_start(), size = image_size();
  bool overlap = (cur < dest && dest <= cur + size) || (dest < cur && cur <= dest + size);
  // A copy cannot land on the code doing the copying: go through 2 MB.
  if (overlap && dest + size <= kHighRunAddr - 1) copy_and_enter(kHighRunAddr);
  copy_and_enter(move_target);
}

void finish_move() {
  if (move_target == image_start()) {
    move_target = kNoMove;
  } else if (move_target != kNoMove) {
    copy_and_enter(move_target);
  }
}

void restart() {
  firsttime = 0;
  v->cur_test = 0;
  v->pass_count = 0;
  v->err_line = 0;
  v->err_count = 0;
  v->ecc_err_count = 0;
  error_reset();
  // Blank the characters of rows 0 to 23; the colours stay for start-up.
  volatile uint8_t* text = text_mem();
  for (int32_t cell = 0; cell < 24 * kCols; cell++) text[2 * cell] = ' ';
  move_to(kLowRunAddr);
}
