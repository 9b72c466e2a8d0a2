// The estimate of the pass's and the test's length in ticks, for their
// progress bars: one tick per 32 MB chunk a test works through.
#pragma once

#include <stdint.h>

#include "state/variables.h"

extern "C" {
// 32 MB chunks of the segments of the window built last.
int32_t window_chunks();
// Ticks of table row `row` over `chunks` chunks.
int32_t ticks_of_test(int32_t chunks, int32_t row);
// Counts the pass's ticks afresh, for the selection and limits now set.
void find_ticks();
}

// The rows the command line listed, bit n for row n; 0: the default
// sequence of the test table.  Set once per boot from the options.
extern uint32_t test_list;

// The processors that may test: those found, up to the operator's limit.
int32_t usable_cpus();
// How many processors share each window while row `row` runs: the usable
// ones when they test at once and the row can be shared, else 1.
int32_t shares_of_row(int32_t row);
// The chunks of the window built last when `shares` processors walk their
// slices of it: each slice is walked in its own chunks.
int32_t window_chunks_shared(int32_t shares);
// The same for `segs` segments of the table `seg`.
int32_t segment_chunks(const TestSeg* seg, int32_t segs, int32_t shares);

// The row of the test sequence after `row` (-1 for the first), or -1 at the
// end of a pass: the default sequence of the test table, or the rows the
// command line listed.
int32_t next_sequence_row(int32_t row);
// With a test list: `row` when the list holds it, else the next one that
// does (from the first again past the end).  Without one: `row`.
int32_t sequence_row(int32_t row);
