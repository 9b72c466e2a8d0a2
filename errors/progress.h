// The heartbeat of the tests: progress bars, elapsed time, keyboard and ECC
// polls; the waits and tones it shares the clock with are errors/timer.h.
#pragma once

#include <stdint.h>

#include "errors/timer.h"

extern "C" {
void do_tick();
}
