// Address windows and their test segments: what each window holds of the
// memory map within the limits, in the addresses a test uses.
#pragma once

#include <stdint.h>

#include "state/variables.h"

// The highest page the tester can address, exclusive: page numbers are 32
// bits, so the last whole 2 GB slice below 2^32 pages (16 TB) is the end.
constexpr uint32_t kTesterTopPages = 0xFFF80000u;
// Physical address widths: PAE's own 36 bits, which every processor with
// PAE reaches, and the most its page-table entries hold.
constexpr uint32_t kPaeAddressBits = 36, kMaxAddressBits = 52;
// Windows 0 and 1 below 4 GB, then one window for each 2 GB slice above.
constexpr int32_t kLowWindows = 2;
constexpr int32_t kMaxWindows = kLowWindows + (int32_t)((kTesterTopPages - 0x100000) / 0x80000);

struct Window {
  uint32_t first_page;
  uint32_t end_page;  // exclusive
};

extern "C" {
// The processor's physical address width (CPUID 0x80000008), as
// set_address_bits took it.
extern uint32_t address_bits;
// Takes the processor's width, 0 where it names none: PAE's 36 bits then.
void set_address_bits(uint32_t bits);
// The pages the tests reach, exclusive: 4 GB without PAE, with it all the
// processor's physical address width covers, up to kTesterTopPages.
uint32_t reach_pages();

// The highest limit lower= and upper= and the menu take, exclusive: the
// reach, or the 64 GB of PAE's 36 bits where the reach is less (limits above
// 4 GB stay as typed without PAE, though nothing there is tested).
uint32_t limit_top_pages();

// The two windows below 4 GB, whose common edge moves with the low copy.
extern Window test_windows[kLowWindows];

// Window `window`: one of the two low ones, or the 2 GB slice it stands for
// above 4 GB; an empty window out of range.
Window window_at(int32_t window);
// The windows a pass goes through: the low two and every slice up to 64 GB,
// and beyond it up to the top of the memory map, or to the top of what the
// processor reaches.
int32_t window_count();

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
