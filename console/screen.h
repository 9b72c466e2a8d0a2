// Text screen output: fixed-position writers and converters over the VGA
// colour text buffer, the scrolling error area, and the two memory routines.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "console/text.h"

// The error area: rows 14 to 23, scrolled by scroll().
constexpr int32_t kErrFirstRow = 14;
constexpr int32_t kErrLastRow = 23;

extern "C" {
// Scroll lock: non-zero while the operator has frozen the error area.
extern int32_t slock;
// Running column cursors of rows 5 and 6, used by the chipset writers.
extern int32_t col, col2;

void cprint(int32_t row, int32_t col, const char* text);
void dprint(int32_t row, int32_t col, uint32_t value, int32_t width, int32_t left);
void hprint(int32_t row, int32_t col, uint32_t value);
void hprint2(int32_t row, int32_t col, uint32_t value, int32_t digits);
void aprint(int32_t row, int32_t col, uint32_t pages);
// Makes room for one more line in the error area, scrolling it up once it
// is full.
void scroll();
// Returns once the error area may take one more line: at once while it has
// room, else once the operator no longer holds it locked (console/hooks.h).
// The wait may last, so callers make it before they take a lock that other
// processors' reports and prints need.
void wait_error_area();

void* memmove(void* dst, const void* src, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memcpy(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
}
