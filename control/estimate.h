// The estimate of the pass's and the test's length in ticks, for their
// progress bars: one tick per 32 MB chunk a test works through.
#pragma once

#include <stdint.h>

constexpr int32_t kPassRows = 9;  // a normal pass runs rows 0 to 8

extern "C" {
// 32 MB chunks of the segments of the window built last.
int32_t window_chunks();
// Ticks of table row `row` over `chunks` chunks.
int32_t ticks_of_test(int32_t chunks, int32_t row);
// Counts the pass's ticks afresh, for the selection and limits now set.
void find_ticks();
}
