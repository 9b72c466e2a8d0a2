// The errors' lasting state, owned by errors/: the counters, the report
// mode, the BadRAM table and the fold.  It lives in the image, so it
// travels with every copy; the end-to-end tests read `err_count` and set
// `err_mode` by name (check/e2e/layout_dump.cpp).  Changed only under the
// error lock (errors/error_lock.h).
#pragma once

#include <stdint.h>

#include "errors/error_record.h"

constexpr int kMaxPatterns = 10;

// How the error area shows failures: the menu's Printing Mode, set to
// lines by start-up.
enum ErrorMode : int32_t {
  kModeLines = 0,     // one line per failure, repeats folded
  kModePatterns = 1,  // the badram= list, shown again when it changes
  kModeCounts = 2,    // only the counts of the status line
};

struct BadramPattern {
  uint32_t addr;
  uint32_t mask;
};

struct ErrorState {
  // Every counted failure (the status line, the pass and verdict lines,
  // the verdict): data errors, parity, uncorrected ECC.
  int32_t err_count;
  // Every ECC event, corrected or not.
  int32_t ecc_err_count;
  // An ErrorMode, as a plain int32 that a test may write from outside.
  int32_t err_mode;
  int32_t patn_count;
  BadramPattern patterns[kMaxPatterns];
  // A full table took a word at the cost of words that never failed: the
  // list no longer names only failing words (errors/badram.cpp says so).
  int32_t patn_coarse;
  ErrorFold last;
  // The error area's current line shows the last report, so a repeat may
  // fold onto it; cleared by every other line written there.
  int32_t line_open;
};

extern "C" {
extern ErrorState error_state;
}

// The report mode, whatever a garbled write left in the field.
inline ErrorMode error_mode() {
  int32_t m = error_state.err_mode;
  return m == kModePatterns ? kModePatterns : m == kModeCounts ? kModeCounts : kModeLines;
}
