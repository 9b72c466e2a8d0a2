// The test sequencer: one unit (one test over one window) per entry.
#pragma once

#include <stdint.h>

extern "C" {
void do_test();
void find_ticks();
int32_t ticks_of_test(int32_t chunks, int32_t row);
}
