// The start-up's use of the loader's command line: the options applied
// around the start-up work, and what was ignored or refused shown.
#pragma once

#include <stdint.h>

#include "config/options.h"

// Before the start-up work: parses the line, turns the serial console on
// and sets the tests of the sequence.
void apply_options_early();
// After it, once the memory map is known: the address limits, and a note
// on the screen for each word not taken and for the loader's memory map.
// Then the pass's length is estimated again.
void apply_options_late();
// The words not taken, the range refused for holding no memory among them:
// what makes a limited run's verdict "options".
int32_t options_not_taken();
// In the log, after the start line: an option event for each word not
// taken, the refused range first (docs/log-format.md).
void log_options();
// The words the options came from, as they were given: the loader's line
// after its name of the image, or the image's option block.  Read during
// the unit that applied them (the pointer is into the running copy).
const char* applied_options(uint32_t* len);
