// Drawing the screen's cells on a linear framebuffer: an 8 x 16 glyph per
// cell, the 16 text colours, the 640 x 400 text area in the middle of the
// screen and black around it.  Pure drawing: where the framebuffer is and
// when to draw is console/fb_screen's.
#pragma once

#include <stdint.h>

#include "startup/screen_cells.h"

constexpr uint32_t kTextAreaWidth = 640;   // 80 columns of 8 pixels
constexpr uint32_t kTextAreaHeight = 400;  // 25 rows of 16

// The framebuffer as the processor reaches it now.
struct FbSurface {
  volatile uint8_t* base;  // first pixel
  uint32_t pitch;          // bytes from one row of pixels to the next
  uint32_t width, height;  // pixels
  uint32_t format;         // FbFormat: 32 bits a pixel, blue or red in the low byte
};

extern "C" {
// The text colours as 0xRRGGBB, in attribute order.
extern const uint32_t text_palette[16];

// The pixel value of a palette entry in a framebuffer format.
uint32_t fb_pixel(uint32_t rgb, uint32_t format);
// Whether the surface can take the text area: a known format, room for
// 640 x 400 pixels, a pitch that holds a row.
bool fb_usable(const FbSurface& s);
// The text area's top left pixel: the area centred, rounded down.
uint32_t fb_left(const FbSurface& s);
uint32_t fb_top(const FbSurface& s);
// Paints the whole surface black.
void fb_clear(const FbSurface& s);
// Draws every cell whose character or attribute differs from `drawn`, or
// every cell when `all`, and copies what it drew into `drawn`.  Returns the
// number of cells drawn.
int32_t fb_draw_cells(const FbSurface& s, const volatile uint8_t* cells, uint8_t* drawn, bool all);
}
