// The result code on the text cells.  Cell characters of code page 437: a
// full block, the upper and the lower half block, and a blank, in bright
// white on black, so that a light module is lit and a dark one is not.
#include "console/qr_screen.h"

#include "console/fb_screen.h"
#include "console/screen_lock.h"
#include "console/text.h"
#include "startup/screen_cells.h"

namespace {

constexpr uint8_t kFull = 0xDB, kUpper = 0xDF, kLower = 0xDC, kBlank = ' ';
constexpr uint8_t kCodeAttr = 0x0F, kTextAttr = 0x07;
constexpr int32_t kModuleRows = 2 * kRows;
constexpr int32_t kTextTop = 2, kTextGap = 2;

// The cells as they were before the code covered them.
uint8_t saved[kCellBytes];

void put(int32_t row, int32_t col, uint8_t ch, uint8_t attr) {
  volatile uint8_t* c = screen_cells() + 2 * (kCols * row + col);
  c[0] = ch;
  c[1] = attr;
}

// A module of the code area at module row y, column x: light in the
// quiet zone, else as the symbol has it.
bool light(const QrSymbol& s, int32_t top, int32_t y, int32_t x) {
  return !qr_dark(s, y - top, x - kQrQuiet);
}

void draw_code(const QrSymbol& s, int32_t width) {
  int32_t top = (kModuleRows - s.size) / 2;
  for (int32_t row = 0; row < kRows; row++) {
    for (int32_t x = 0; x < width; x++) {
      bool up = light(s, top, 2 * row, x), down = light(s, top, 2 * row + 1, x);
      put(row, x, up ? (down ? kFull : kUpper) : (down ? kLower : kBlank), kCodeAttr);
    }
  }
}

void draw_text(int32_t left, const char* const* lines, int32_t count) {
  for (int32_t row = 0; row < kRows; row++) {
    int32_t k = row - kTextTop;
    const char* text = k >= 0 && k < count && lines[k] ? lines[k] : "";
    for (int32_t x = left; x < kCols; x++) {
      bool blank = x < left + kTextGap || !*text;
      put(row, x, blank ? kBlank : (uint8_t)*text++, kTextAttr);
    }
  }
}

}  // namespace

void qr_screen_show(const QrSymbol& s, const char* const* lines, int32_t count) {
  if (s.size <= 0 || s.size > kQrMaxSize) return;
  ScreenHold hold;
  const volatile uint8_t* cells = screen_cells();
  for (uint32_t i = 0; i < kCellBytes; i++) saved[i] = cells[i];
  int32_t width = s.size + 2 * kQrQuiet;
  draw_code(s, width);
  draw_text(width, lines, count);
  fb_refresh(true);
}

void qr_screen_restore() {
  ScreenHold hold;
  volatile uint8_t* cells = screen_cells();
  for (uint32_t i = 0; i < kCellBytes; i++) cells[i] = saved[i];
  fb_refresh(true);
}
