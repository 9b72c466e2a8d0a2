// The modulo-20 test: every 20th word holds a value while all the others are
// rewritten with its complement, and only then are the 20th words read back.
#include "console/screen.h"
#include "control/variables.h"
#include "tests/traversal.h"

namespace {

constexpr uint32_t kModulo = 20;                // words
constexpr uint32_t kStrideBytes = kModulo * 4;  // 80

// Stores value at every stride position from pos below lim; returns the
// first position at or above lim, where the next chunk carries on.
[[gnu::noinline]] uint32_t stride_fill(uint32_t pos, uint32_t lim, uint32_t value) {
  for (; pos < lim; pos += kStrideBytes) *word_at(pos) = value;
  return pos;
}

[[gnu::noinline]] uint32_t stride_check(uint32_t pos, uint32_t lim, uint32_t value) {
  for (; pos < lim; pos += kStrideBytes) {
    Word* w = word_at(pos);
    uint32_t x = *w;
    if (x != value) report_error(w, value, x);
  }
  return pos;
}

// Stores value into every word of [a, lim) but the stride words, k being the
// number in its group of 20 of the word at a; returns k for the word at lim.
// Whole groups are 19 plain stores and one skipped word.
[[gnu::noinline]] uint32_t others_fill(uint32_t a, uint32_t lim, uint32_t k, uint32_t offset,
                                       uint32_t value) {
  Word* w = word_at(a);
  Word* end = word_at(lim);
  for (; w < end && k != offset; w++) {
    *w = value;
    k = k + 1 == kModulo ? 0 : k + 1;
  }
  // w is at a stride word (or at the end).
  while (end - w >= (int32_t)kModulo) {
    Word* group_end = w + kModulo;
    for (w++; w < group_end; w++) *w = value;
  }
  for (; w < end; w++) {
    if (k != offset) *w = value;
    k = k + 1 == kModulo ? 0 : k + 1;
  }
  return k;
}

// The stride words of every segment from `offset` on, through `op`.
template <class Op>
bool stride_pass(uint32_t offset, uint32_t value, Op op) {
  for (int32_t i = 0; i < segs; i++) {
    uint32_t pos = seg_start(i) + 4 * offset;
    auto body = [&](uint32_t, uint32_t lim) { pos = op(pos, lim, value); };
    if (!ascend_segment(seg_start(i), seg_end(i), body)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

void modtst(int32_t offset, int32_t iter, uint32_t pattern, uint32_t complement) {
  hprint(kPatternRow, 39, pattern);
  cprint(kPatternRow, 47, "-");
  dprint(kPatternRow, 48, (uint32_t)offset, 2, 1);
  uint32_t off = (uint32_t)offset % kModulo;
  if (!stride_pass(off, pattern, stride_fill)) return;
  for (int32_t n = 0; n < iter; n++) {
    for (int32_t i = 0; i < segs; i++) {
      uint32_t k = 0;
      auto body = [&](uint32_t a, uint32_t lim) { k = others_fill(a, lim, k, off, complement); };
      if (!ascend_segment(seg_start(i), seg_end(i), body)) return;
    }
  }
  if (!stride_pass(off, pattern, stride_check)) return;
  cprint(kPatternRow, 41, "          ");
}
}
