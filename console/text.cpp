// Whole numbers as text, for the screen and the serial terminal alike.
#include "console/text.h"

void reverse(char* text) {
  int32_t j = 0;
  while (text[j]) j++;
  for (int32_t i = 0; i < --j; i++) {
    char t = text[i];
    text[i] = text[j];
    text[j] = t;
  }
}

char* itoa(char* out, int32_t value) {
  // Work in unsigned so that the most negative value converts too.
  uint32_t u = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  int32_t n = 0;
  do {
    out[n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  if (value < 0) out[n++] = '-';
  out[n] = 0;
  reverse(out);
  return out;
}
