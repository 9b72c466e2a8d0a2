// The framebuffer screen's font: 16 rows of 8 pixels for each code page 437
// character (console/font8x16.cpp, written by tools/psf_to_font.py).
#pragma once

#include <stdint.h>

constexpr int32_t kGlyphWidth = 8;
constexpr int32_t kGlyphHeight = 16;

// Row 0 is the top; bit 7 of a row is its leftmost pixel.
extern "C" const uint8_t font8x16[256][16];
