// The estimate of the pass's and the test's length in ticks, for their
// progress bars: one tick per 32 MB chunk a test works through.
#pragma once

#include <stdint.h>

extern "C" {
// 32 MB chunks of the segments of the window built last.
int32_t window_chunks();
// Ticks of table row `row` over `chunks` chunks.
int32_t ticks_of_test(int32_t chunks, int32_t row);
// Counts the pass's ticks afresh, for the selection and limits now set.
void find_ticks();
}

// The row of the test sequence after `row` (-1 for the first), or -1 at the
// end of a pass: the default sequence of the test table, or the rows the
// command line listed.
int32_t next_sequence_row(int32_t row);
// With a test list: `row` when the list holds it, else the next one that
// does (from the first again past the end).  Without one: `row`.
int32_t sequence_row(int32_t row);
