// The result code: the run's result as one line of text (docs/log-format.md,
// "The result code"), shown on the screen as a QR code for a phone to read.
#pragma once

#include <stdint.h>

// The line with `verdict` (the stop's word: "pass", "fail", ...): the
// version, verdict, passes, errors, the errors above 4 GB where there
// are any, then the bad pages of the BadRAM patterns as memmap=
// ranges, as many as the room leaves and a count of the rest.  Written into
// `out` (room bytes, a zero after the line); returns its length.
uint32_t result_line(char* out, uint32_t room, const char* verdict);

// At the stop after the last pass: the code of the verdict over the whole
// screen until a key is pressed, then the screen as the stop left it; with
// nokeys it stays.
void show_result_code(const char* verdict);
// From the menu: the code of the run as it stands, until a key is pressed;
// then the screen as it was.
void result_code_until_key();
