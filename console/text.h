// The text screen's size, and whole numbers written as text.
#pragma once

#include <stdint.h>

constexpr int kRows = 25;
constexpr int kCols = 80;

extern "C" {
char* itoa(char* buf, int32_t value);
void reverse(char* text);
}

// A line being written into out: never past `room - 1` characters, always
// closed; what does not fit is dropped.
struct TextLine {
  char* out;
  uint32_t room, n;
  void put(char c) {
    if (n + 1 >= room) return;
    out[n++] = c;
    out[n] = 0;
  }
  void text(const char* s) {
    while (*s) put(*s++);
  }
  void number(uint32_t value) {
    char d[10];
    int32_t k = 0;
    do d[k++] = (char)('0' + value % 10);
    while ((value /= 10) && k < 10);
    while (k) put(d[--k]);
  }
  void hex(uint32_t value) {
    text("0x");
    int32_t shift = 28;
    while (shift > 0 && !(value >> shift)) shift -= 4;
    for (; shift >= 0; shift -= 4) put("0123456789abcdef"[(value >> shift) & 0xF]);
  }
};
