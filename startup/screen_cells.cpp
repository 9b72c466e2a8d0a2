// Where the screen's cells are, chosen from the hand-over record.
#include "startup/screen_cells.h"

#include "hw/hw.h"
#include "startup/boot_info.h"

extern "C" {
uint8_t image_cells[kCellBytes];
}

namespace {
constexpr uint16_t kBlankCell = 0x0720;  // a space, light grey on black
}  // namespace

bool cells_in_image() { return boot_info.source == kBootUefi || boot_info.fb.format != kFbNone; }

volatile uint8_t* screen_cells() { return cells_in_image() ? image_cells : text_mem(); }

void clear_screen_cells() {
  volatile uint16_t* p = (volatile uint16_t*)screen_cells();
  uint32_t cells = cells_in_image() ? kCellBytes / 2 : (kTextEnd - kTextBase) / 2;
  for (uint32_t i = 0; i < cells; i++) p[i] = kBlankCell;
}
