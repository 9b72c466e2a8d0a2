// Address windows and their test segments: what each window holds of the
// memory map within the limits, in the addresses a test uses.
#pragma once

#include <stdint.h>

#include "state/variables.h"

constexpr int kWindows = 32;

struct Window {
  uint32_t first_page;
  uint32_t end_page;  // exclusive
};

extern "C" {
extern Window test_windows[kWindows];

// The low copy ends before page end_page: window 0 starts there, and
// window 1 (the first 640 KB) reaches it at least.
void place_low_copy(uint32_t end_page);

// Window `window`'s segments within the limits into `out` (room for
// kMaxSegs); returns how many.  Writes nothing else.
int32_t window_segments(int32_t window, TestSeg* out);
// The running unit's table, variables.test_segs and run.segs.  The other
// processors read it while they test, so only the sequencer writes it, at
// the start of a unit before any of them is given its share.
void build_segments(int32_t window);
// True when [start, end) (addresses in window `window`'s view, end
// exclusive and 0 for the top of the view) lies inside the window and inside
// one range of the memory map: memory a test may write.  Empty spans pass.
bool span_in_map(int32_t window, uint32_t start, uint32_t end);
uint32_t* mapping(uint32_t page);
uint32_t* emapping(uint32_t page);
}
