// The two library routines the compiler may call for block copies and
// clears: the application links no library.
#include <stddef.h>

extern "C" {

void* memset(void* dst, int value, size_t n) {
  volatile unsigned char* d = (volatile unsigned char*)dst;
  for (size_t i = 0; i < n; i++) d[i] = (unsigned char)value;
  return dst;
}

void* memcpy(void* dst, const void* src, size_t n) {
  volatile unsigned char* d = (volatile unsigned char*)dst;
  const unsigned char* s = (const unsigned char*)src;
  for (size_t i = 0; i < n; i++) d[i] = s[i];
  return dst;
}
}
