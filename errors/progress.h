// The heartbeat of the tests: progress bars, elapsed time, keyboard and ECC
// polls; and the waits and tones built on the time-stamp counter.
#pragma once

#include <stdint.h>

#ifdef SIEVETRON_HOST
// The C library of the host has its own sleep(); the tester's gets another
// link name there, after the library's declaration has been seen.
#include <unistd.h>
#define sleep sievetron_sleep
#endif

extern "C" {
// Nonzero: beep on every counted failure.
extern int32_t beepmode;

void do_tick();
// unit 0: n seconds, shown on the status line; nonzero: n milliseconds.
void sleep(uint32_t n, int32_t unit);
void beep(uint32_t frequency);
}
