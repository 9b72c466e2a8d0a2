// The framebuffer renderer: cells to pixels.
#include "console/fb_render.h"

#include "console/font8x16.h"
#include "console/text.h"
#include "startup/boot_info.h"

extern "C" {
// The colour text adapter's default palette (its 6-bit DAC values scaled
// to 8 bits): entry 6 is brown, not dark yellow.
const uint32_t text_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
}

namespace {

constexpr uint32_t kBytesPerPixel = 4;

volatile uint32_t* pixel_row(const FbSurface& s, uint32_t y) {
  return (volatile uint32_t*)(s.base + y * s.pitch);
}

// One cell: the glyph's set bits in the foreground colour, the rest in the
// background.  Attribute bit 7 is the blink bit of the text adapter's
// default mode: the background takes bits 4 to 6 only, and the character
// is drawn steady.
void draw_cell(const FbSurface& s, int32_t row, int32_t col, uint8_t ch, uint8_t attr) {
  uint32_t fg = fb_pixel(text_palette[attr & 0x0F], s.format);
  uint32_t bg = fb_pixel(text_palette[(attr >> 4) & 0x07], s.format);
  uint32_t x = fb_left(s) + (uint32_t)col * kGlyphWidth;
  uint32_t y = fb_top(s) + (uint32_t)row * kGlyphHeight;
  const uint8_t* glyph = font8x16[ch];
  for (int32_t r = 0; r < kGlyphHeight; r++) {
    volatile uint32_t* p = pixel_row(s, y + r) + x;
    uint8_t bits = glyph[r];
    for (int32_t i = 0; i < kGlyphWidth; i++) p[i] = (bits & (0x80 >> i)) ? fg : bg;
  }
}

}  // namespace

uint32_t fb_pixel(uint32_t rgb, uint32_t format) {
  if (format == kFbRgbx) {
    return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  }
  return rgb & 0xFFFFFF;
}

bool fb_usable(const FbSurface& s) {
  return s.base && (s.format == kFbBgrx || s.format == kFbRgbx) && s.width >= kTextAreaWidth &&
         s.height >= kTextAreaHeight && s.pitch / kBytesPerPixel >= s.width;
}

uint32_t fb_left(const FbSurface& s) { return (s.width - kTextAreaWidth) / 2; }
uint32_t fb_top(const FbSurface& s) { return (s.height - kTextAreaHeight) / 2; }

void fb_clear(const FbSurface& s) {
  for (uint32_t y = 0; y < s.height; y++) {
    volatile uint32_t* p = pixel_row(s, y);
    for (uint32_t x = 0; x < s.width; x++) p[x] = 0;
  }
}

int32_t fb_draw_cells(const FbSurface& s, const volatile uint8_t* cells, uint8_t* drawn, bool all) {
  int32_t n = 0;
  for (int32_t i = 0; i < kRows * kCols; i++) {
    uint8_t ch = cells[2 * i], attr = cells[2 * i + 1];
    if (!all && drawn[2 * i] == ch && drawn[2 * i + 1] == attr) continue;
    draw_cell(s, i / kCols, i % kCols, ch, attr);
    drawn[2 * i] = ch;
    drawn[2 * i + 1] = attr;
    n++;
  }
  return n;
}
