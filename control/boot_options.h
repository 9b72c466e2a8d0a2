// The start-up's use of the loader's command line: the options applied
// around the start-up work, and what was ignored or refused shown.
#pragma once

#include <stdint.h>

#include "config/options.h"

extern "C" {
// The options of this boot's command line (none after a floppy start).
extern Options boot_options;
}

// Before the start-up work: parses the line, turns the serial console on
// and sets the tests of the sequence.
void apply_options_early();
// After it, once the memory map is known: the address limits, and a note
// on the screen for each word not taken and for the loader's memory map.
void apply_options_late();
// The row of the test sequence after `row` (-1 for the first), or -1 at the
// end of a pass: rows 0 to 8, or the rows the command line listed.
int32_t next_sequence_row(int32_t row);
// With a test list: `row` when the list holds it, else the next one that
// does (from the first again past the end).  Without one: `row`.
int32_t sequence_row(int32_t row);
