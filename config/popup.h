// The menus' window: rows 8 to 22, columns 16 to 45 of the text screen,
// opened over whatever the screen shows there.
#pragma once

#include <stdint.h>

// The menu window: rows 8 to 22, columns 16 to 45 of the text screen.
constexpr int32_t kPopTop = 8, kPopBottom = 23;   // bottom exclusive
constexpr int32_t kPopLeft = 16, kPopRight = 46;  // right exclusive
constexpr int32_t kPopCells = (kPopBottom - kPopTop) * (kPopRight - kPopLeft);

extern "C" {
// What the window covers while it is open: its characters, then their
// attributes, row by row.
extern uint8_t save[2 * kPopCells];

// Saves the window and clears it to light grey on black.
void popup();
// Blanks the window's characters, keeping its colours.
void popclear();
// Puts back what the window covered.
void popdown();
}
