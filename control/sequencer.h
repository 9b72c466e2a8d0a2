// The test sequencer: one unit (one test over one window) per entry.
#pragma once

#include <stdint.h>

extern "C" {
// Working patterns of the running test's loop.
extern uint32_t p0, p1, p2;

void do_test();
void find_ticks();
int32_t ticks_of_test(int32_t chunks, int32_t row);
}
