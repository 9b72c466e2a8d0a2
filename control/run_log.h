// The run's own lines of the serial log (docs/log-format.md): the start of
// the run, the limits changed from the menu, each unit's test, each pass,
// and the verdict; and the stop after the passes the command line asked
// for.
#pragma once

#include <stdint.h>

// Once the start-up screen's checks are done: the start line.
void log_start();
// The operator changed the limits from the menu: the new range, from the
// pass under way on.
void log_limits();
// A unit begins: its test and window.
void log_test(int32_t window);
// A pass is complete: its line, and the stop when it was the last one asked
// for (no return then).
void pass_complete();
