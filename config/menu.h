// The configuration menu, opened with C from the run-time key handler in
// control, which acts on its outcome.
#pragma once

#include <stdint.h>

#include "config/popup.h"

extern "C" {
// What the operator's choices ask of the run's control once the menu is
// left; the menu itself changes only the settings and its window.
struct MenuOutcome {
  bool bail;         // the running test stops at its next look at `bail`
  bool re_estimate;  // the pass's ticks are counted again (new selection or limits)
  bool restart;      // the run starts afresh; the menu left at once
  bool redraw;       // the serial terminal gets the whole screen again
  bool retest;       // the running test stops, then starts again from its first window
  bool result_code;  // the result code is shown until a key, once the menu is left
};

// Runs the menu until the operator leaves it.
MenuOutcome get_config();
}
