// Text screen output: every character the tester shows goes through here.
#include "console/screen.h"

#include "console/hooks.h"
#include "console/screen_lock.h"
#include "console/serial.h"
#include "hw/hw.h"
#include "startup/screen_cells.h"
#include "state/variables.h"

extern "C" {
// Text goes to the screen cells and, through cprint, to the serial mirror. dprint and hprint2
// build their digits in one shared buffer and hold the screen lock until cprint, whose own hold
// nests in theirs, has used it. scroll shifts the cells and the mirror's shadow copy together.
int32_t slock;
int32_t col, col2;
}

namespace {

// The one conversion buffer of dprint and hprint2.
char buf[18];

volatile uint8_t* cell(int32_t row, int32_t column) {
  return screen_cells() + 2 * (kCols * row + column);
}

}  // namespace

void cprint(int32_t row, int32_t column, const char* text) {
  ScreenHold hold;
  volatile uint8_t* p = cell(row, column);
  // Only the character byte of each two-byte cell is written, so the colours already there stay.
  for (int32_t i = 0; text[i]; i++) p[2 * i] = (uint8_t)text[i];
  tty_print_line(row, column, text);
}

void dprint(int32_t row, int32_t column, uint32_t value, int32_t width, int32_t left) {
  // Within these bounds p starts at no more than 10^8 and the digits fit buf; anything larger
  // prints nothing.
  if (value > 999999999 || width > 9) return;
  ScreenHold hold;  // the one buffer
  uint32_t p = 1;
  for (int32_t i = 1; i < width; i++) p *= 10;
  int32_t n = 0;
  bool digit_seen = false;
  if (!left) {
    while (p >= 1) {
      uint32_t d = value / p;
      // A field too narrow grows instead of losing digits: 1234 at width 2 takes p from 10 through
      // 100 to 1000 and prints all four.
      if (d > 9) {
        p *= 10;
        continue;
      }
      if (digit_seen || d != 0 || p == 1) {
        buf[n++] = (char)('0' + d);
        digit_seen = true;
      } else {
        buf[n++] = ' ';
      }
      value -= d * p;
      p /= 10;
    }
  } else {
    // Leading zeros are skipped and the blanks come last: 42 at width 4 becomes 42 and two blanks.
    while (n < width) {
      if (p != 0) {
        uint32_t d = value / p;
        if (d > 9) {
          p *= 10;
          // The field grows along with p, or the loop would end before the last digit.
          width++;
          continue;
        }
        if (d != 0 || digit_seen) {
          buf[n++] = (char)('0' + d);
          digit_seen = true;
          value -= d * p;
        }
        p /= 10;
      } else if (n == 0 && width >= 2) {
        buf[n++] = '0';
      } else {
        buf[n++] = ' ';
      }
    }
  }
  buf[n] = 0;
  cprint(row, column, buf);
}

void hprint2(int32_t row, int32_t column, uint32_t value, int32_t digits) {
  ScreenHold hold;  // the one buffer
  int32_t significant = 1;
  for (int32_t i = 0; i < 8; i++) {
    uint32_t nibble = (value >> (28 - 4 * i)) & 0xF;
    buf[i] = (char)(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
    // The first non-zero nibble fixes the digits needed: 0x1a3 needs 3, so asking for 2 still
    // prints 1a3, and asking for 4 prints 01a3.
    if (nibble && significant == 1) significant = 8 - i;
  }
  buf[8] = 0;
  if (digits > 8) digits = 8;
  if (significant > digits) digits = significant;
  if (digits < 1) digits = 1;
  cprint(row, column, buf + 8 - digits);
}

void hprint(int32_t row, int32_t column, uint32_t value) { hprint2(row, column, value, 8); }

void aprint(int32_t row, int32_t column, uint32_t pages) {
  uint32_t number;
  const char* unit;
  // Compared as pages, not as kilobytes: pages x 4 wraps from 1 G pages
  // (4 TB) on and would show a huge count as a few K.  The rounding sums are
  // 64-bit for the same reason: 0xFFFFFFFF pages is 16T, not 0T.
  uint64_t p = pages;
  if (pages < 2500) {  // pages x 4 below 9999
    number = pages * 4;
    unit = "K";
  } else if (pages / 256 < 9999) {
    // Half a unit is added before the division to round to the nearest: 2500 pages, about 9.8 MB,
    // show as 10M. The 9999 limits keep even a rounded-up number within four columns.
    number = (uint32_t)((p + 128) / 256);
    unit = "M";
  } else if (pages / (1u << 18) < 9999) {
    number = (uint32_t)((p + (1u << 17)) / (1u << 18));
    unit = "G";
  } else {
    number = (uint32_t)((p + (1u << 27)) / (1u << 28));
    unit = "T";
  }
  dprint(row, column, number, 4, 0);
  cprint(row, column + 4, unit);
}

void wait_error_area() {
  // The same bound as in scroll: it waits only when the next line would push the oldest one out.
  if (v->err_line > kErrLastRow - 1) hold_scroll();
}

void scroll() {
  ScreenHold hold;
  if (v->err_line <= kErrLastRow - 1) {
    v->err_line++;
    return;
  }
  for (int32_t row = kErrFirstRow; row < kErrLastRow; row++) {
    for (int32_t c = 0; c < kCols; c++) {
      *cell(row, c) = *cell(row + 1, c);
      set_scrn_buf(row, c, get_scrn_buf(row + 1, c));
    }
  }
  for (int32_t c = 0; c < kCols; c++) {
    *cell(kErrLastRow, c) = ' ';
    set_scrn_buf(kErrLastRow, c, ' ');
  }
  // The rows are sent from the shadow copy, so it has to be shifted and blanked first.
  tty_print_region(kErrFirstRow, 0, kErrLastRow + 1, kCols);
  v->err_line = kErrLastRow;
}

void* memmove(void* dst, const void* src, size_t n) {
  uint8_t* d = (uint8_t*)dst;
  const uint8_t* s = (const uint8_t*)src;
  // The direction is chosen so that overlapping source bytes are read before they are overwritten.
  if (d < s) {
    for (size_t i = 0; i < n; i++) d[i] = s[i];
  } else if (d > s) {
    while (n--) d[n] = s[n];
  }
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  const uint8_t* x = (const uint8_t*)a;
  const uint8_t* y = (const uint8_t*)b;
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}

#ifndef SIEVETRON_HOST
// The compiler may call these two for structure copies and clears.
void* memcpy(void* dst, const void* src, size_t n) { return memmove(dst, src, n); }
void* memset(void* dst, int c, size_t n) {
  uint8_t* d = (uint8_t*)dst;
  for (size_t i = 0; i < n; i++) d[i] = (uint8_t)c;
  return dst;
}
#endif
