// The tester's lasting state: the one global record `variables` and the type
// of the rows of the test table `tseq`.  Both live inside the image block, so
// they travel with every copy of the image.
#pragma once

#include <stdint.h>

constexpr int kMaxMemmap = 32;
constexpr int kMaxSegs = 32;

struct MemRange {
  uint32_t start_page;
  uint32_t end_page;  // exclusive
};

// The bytes of a map entry's first page below its start (head) and of its
// last page above its end (tail) that the firmware did not list as usable:
// 0 for ranges on page boundaries, 0x400 for the usual end of low memory at
// 0x9FC00, where the BIOS extended data area begins.
struct MemCut {
  uint16_t head;
  uint16_t tail;
};

struct TestSeg {
  uint32_t first_page;
  uint32_t* start;
  uint32_t* end;  // exclusive
};

struct Variables {
  int32_t cur_test;
  int32_t pass_count;
  // The error area's current row (console/screen.cpp's scroll); the
  // errors' own state is error_state (errors/error_state.h).
  int32_t err_line;
  int32_t memmap_count;
  int32_t sel_test;
  int32_t has_tsc;
  int32_t has_pae;
  int32_t pass_tick_total;
  int32_t pass_tick_count;
  int32_t pass_bar_len;
  int32_t test_bar_len;
  MemRange memmap[kMaxMemmap];
  TestSeg test_segs[kMaxSegs];
  uint32_t lower_limit;
  uint32_t upper_limit;
  uint32_t clocks_per_ms;
  uint32_t start_tsc_hi;
  uint32_t start_tsc_lo;
  uint32_t mem_pages;
  uint32_t range_pages;
  uint32_t rsvd_pages;
  // Units of the current pass that tested memory (the sequencer counts only
  // passes that did).
  int32_t pass_units_tested;
  // Beside memmap, entry for entry.
  MemCut memmap_cut[kMaxMemmap];
  // Where a run of the bit fade test stands (control/sequencer.cpp).
  int32_t fade_stage;
  int32_t fade_waited;
  // The windows the current pattern has been stored into by this run of the
  // bit fade test, first and one past the last (algos/test_table.cpp): a
  // check reads no other.
  uint32_t fade_filled;
  // The sequence was taken up again in the middle, after a single test: the
  // pass now running did not run every test and does not count.
  int32_t pass_partial;
};

struct TestContext;

// How a row runs its algorithm over the context's segments: the patterns it
// goes through, `iterations` the row's count.
using TestRoutine = void (*)(TestContext& t, int32_t iterations);

// Row flags.
// The row is part of the default sequence, which runs these rows in order.
constexpr uint16_t kRowInPass = 1;
// tick_weight is the ticks of a whole unit, not per chunk of the window.
constexpr uint16_t kRowUnitTicks = 2;
// The test runs in rounds over all windows (all filled, then all checked),
// its patterns waiting in memory while the image stays in place.
constexpr uint16_t kRowRounds = 4;
// The row's loops hold the word they read in ESI (block copies), not EDI.
constexpr uint16_t kRowSourceInEsi = 8;
// The row runs on one processor even when several test: its work cannot be
// shared out in slices (see the rows in algos/test_table.cpp).
constexpr uint16_t kRowOneCpu = 16;

struct TestRow {
  int16_t cached;
  int16_t iterations;
  int16_t tick_weight;
  int16_t err_tally;
  uint16_t flags;
  TestRoutine run;  // none: the row runs nothing
  const char* title;
};

extern "C" {
extern Variables variables;
extern Variables* v;
// The test table (algos/test_table.cpp): its rows, then one with no title.
extern TestRow tseq[];
// How many rows it has, counted by the table itself: a new row changes no
// other file.
extern const int32_t kTestRows;
}

// The end-to-end tests read and set a few fields from outside the machine.
static_assert(__builtin_offsetof(Variables, sel_test) == 16, "layout read from outside");
static_assert(__builtin_offsetof(Variables, memmap) == 44, "layout read from outside");
static_assert(__builtin_offsetof(Variables, lower_limit) == 684, "layout read from outside");
static_assert(__builtin_offsetof(Variables, memmap_cut) == 720, "layout read from outside");
static_assert(sizeof(Variables) == 864, "layout read from outside");
