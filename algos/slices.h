// How a segment is shared out among the processors that test it at once:
// slice k of n is one stretch of it, the n slices one after the other cover
// the segment exactly once.
#pragma once

#include <stdint.h>

// Slice boundaries inside a segment fall on multiples of this many bytes
// from its start: whole pages, whole 64-byte blocks of the wide loops and
// whole 80-byte groups of the modulo-20 test (lcm 20 KB), and a multiple of
// 32 words, so that the rotating pattern and the modulo groups go on across
// a boundary exactly as in one walk over the whole segment.
constexpr uint32_t kSliceAlign = 5 * 4096;

struct Slice {
  uint32_t start;
  uint32_t end;  // exclusive; 0 at the top of the 32-bit view, as a segment's
};

// Slice k (0 <= k < n) of the segment [start, end), end 0 meaning 4 GB.
// The first slice begins at start, the last ends at end; a slice may be
// empty (start == end) when the segment is short.  n < 1 or k outside 0 to
// n-1 gives the whole segment to slice 0 and nothing to the others.
Slice slice_of(uint32_t start, uint32_t end, int32_t k, int32_t n);
