// The test sequencer: one unit (one test over one window) per entry.
#pragma once

#include <stdint.h>

#include "control/estimate.h"

extern "C" {
void do_test();
}
