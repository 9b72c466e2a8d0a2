// The share of a segment one of several processors tests.
#include "algos/slices.h"

namespace {

// The offset from the segment's start where slice k begins: k/n of the
// length rounded down to the alignment, so boundaries never decrease and
// never pass the end.
uint32_t boundary(uint32_t len, int32_t k, int32_t n) {
  if (k <= 0) return 0;
  if (k >= n) return len;
  uint64_t at = (uint64_t)len * (uint32_t)k / (uint32_t)n;
  return (uint32_t)at / kSliceAlign * kSliceAlign;
}

}  // namespace

Slice slice_of(uint32_t start, uint32_t end, int32_t k, int32_t n) {
  if (n < 1 || k < 0 || k >= n) {
    if (k == 0) return {start, end};
    return {start, start};
  }
  uint32_t len = end - start;
  return {start + boundary(len, k, n), start + boundary(len, k + 1, n)};
}
