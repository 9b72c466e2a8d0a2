// The start-up screen and the hardware summary, painted in the order of the
// start-up checklist (control/start_up.cpp).
#pragma once

#include <stdint.h>

extern "C" {
// The serial terminal set up and cleared, the screen painted blue with its
// banner and footer bar.
void setup_screen();
// The cache and memory labels of the left column, with the memory size.
void write_labels();
// Once the processor is known: without PAE the memory above 4 GB is out of
// reach.  The range counts only what is tested, and the screen says why the
// rest is not.
void note_unreachable_memory();
// With a time-stamp counter: the cache speeds and the wall-time field.
void report_speeds();
// The progress labels, the status line at its start and the column rule.
void write_run_labels();
// The processors that answered at start-up, on row 6 beside the PAE note,
// and the note on the firmware's tables when they were missing or damaged;
// nothing for one processor without a note.
void write_cpus_line(int32_t found, const char* note);
// "SSE2" at the end of the pattern row when the tests run on the wide inner
// loops; on the word loops the cells stay blank.
void write_loops_tag(bool wide);
}
