// The start-up's use of the loader's command line: the options applied
// around the start-up work, and what was ignored or refused shown.
#pragma once

#include <stdint.h>

#include "config/options.h"

// Before the start-up work, on the first start-up of a boot: parses the
// line (or the option block) into `boot_options` and hands each setting to
// its owner: the serial console (console/serial), the test list
// (control/estimate), the stop (control/stop_run), nokeys
// (control/run_keys), the word loops (algos/wide_loops) and the processors
// (`cpu_choice`).  A restart's start-up changes none of them: the menu's
// choices stay.  Nothing reads the record after the start-up.
void apply_options_early();
// The next start-up reads the options afresh, as a new boot's does (the
// image starts with this cleared; the host tests start over with it).
void forget_options();
// After it, at every start-up, once the memory map is known: the address
// limits (the new map's, narrowed by lower= and upper=), and a note on the
// screen for each word not taken and for the loader's memory map.  Then
// the pass's length is estimated again.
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
