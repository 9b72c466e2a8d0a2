// The configuration menu, opened with C from the run-time key handler in
// control, which acts on its outcome.
#pragma once

#include <stdint.h>

// The menu window: rows 8 to 22, columns 16 to 45 of the text screen.
constexpr int32_t kPopTop = 8, kPopBottom = 23;   // bottom exclusive
constexpr int32_t kPopLeft = 16, kPopRight = 46;  // right exclusive
constexpr int32_t kPopCells = (kPopBottom - kPopTop) * (kPopRight - kPopLeft);

extern "C" {
// What the operator's choices ask of the run's control once the menu is
// left; the menu itself changes only the settings and its window.
struct MenuOutcome {
  bool bail;         // the running test stops at its next look at `bail`
  bool re_estimate;  // the pass's ticks are counted again (new selection or limits)
  bool restart;      // the run starts afresh; the menu left at once
  bool redraw;       // the serial terminal gets the whole screen again
};

// What the window covers while it is open: its characters, then their
// attributes, row by row.
extern uint8_t save[2 * kPopCells];

// Runs the menu until the operator leaves it.
MenuOutcome get_config();
// Saves the window and clears it to light grey on black.
void popup();
// Blanks the window's characters, keeping its colours.
void popclear();
// Puts back what the window covered.
void popdown();
}
