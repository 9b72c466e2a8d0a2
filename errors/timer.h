// Time on the time-stamp counter or the 8254: the elapsed time of the status
// line, the busy wait and the speaker tone.
#pragma once

#include <stdint.h>

#ifdef SIEVETRON_HOST
// The C library of the host has its own sleep(); the tester's gets another
// link name there, after the library's declaration has been seen.
#include <unistd.h>
#define sleep sievetron_sleep
#endif

extern "C" {
// Hours, minutes and seconds since the run began, on the status line.
void show_elapsed();
// unit 0: n seconds, shown on the status line; nonzero: n milliseconds.
void sleep(uint32_t n, int32_t unit);
void beep(uint32_t frequency);
}
