// The menus' window over the middle of the screen: what it covers is kept
// while it is open and put back when it closes.
#include "config/popup.h"

#include "console/screen.h"
#include "console/serial.h"
#include "hw/hw.h"
#include "startup/screen_cells.h"

extern "C" {
uint8_t save[2 * kPopCells];
}

namespace {

constexpr uint8_t kPlain = 0x07;  // light grey on black

volatile uint8_t* cell(int32_t row, int32_t column) {
  return screen_cells() + 2 * (kCols * row + column);
}

int32_t save_index(int32_t row, int32_t column) {
  return (row - kPopTop) * (kPopRight - kPopLeft) + column - kPopLeft;
}

void redraw_window() { tty_print_region(kPopTop, kPopLeft, kPopBottom, kPopRight); }

}  // namespace

void popup() {
  for (int32_t r = kPopTop; r < kPopBottom; r++) {
    for (int32_t c = kPopLeft; c < kPopRight; c++) {
      int32_t i = save_index(r, c);
      save[i] = cell(r, c)[0];
      save[kPopCells + i] = cell(r, c)[1];
      cell(r, c)[0] = ' ';
      cell(r, c)[1] = kPlain;
      set_scrn_buf(r, c, ' ');
    }
  }
  redraw_window();
}

void popclear() {
  for (int32_t r = kPopTop; r < kPopBottom; r++) {
    for (int32_t c = kPopLeft; c < kPopRight; c++) {
      cell(r, c)[0] = ' ';
      set_scrn_buf(r, c, ' ');
    }
  }
  redraw_window();
}

void popdown() {
  for (int32_t r = kPopTop; r < kPopBottom; r++) {
    for (int32_t c = kPopLeft; c < kPopRight; c++) {
      int32_t i = save_index(r, c);
      cell(r, c)[0] = save[i];
      cell(r, c)[1] = save[kPopCells + i];
      set_scrn_buf(r, c, (char)save[i]);
    }
  }
  redraw_window();
}
