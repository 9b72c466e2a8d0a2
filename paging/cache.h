// The processor's caches for the memory under test, on or off, with the
// Cache field of the status line.
#pragma once

#include <stdint.h>

extern "C" {
// 0: caches off (and written back), 1: on; the status line says which, or
// "none" on a 386 without CPUID, whose caches (if any) are the board's.
void set_cache(int32_t mode);
}
