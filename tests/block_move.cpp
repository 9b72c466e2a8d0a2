// The block move test: a pattern of equal word pairs is moved about with
// block copies, half a chunk onto the other half and back shifted by eight
// words; afterwards every pair must still hold two equal words.
#include "console/screen.h"
#include "control/variables.h"
#include "hw/hw.h"
#include "tests/traversal.h"

namespace {

// Below this the first page holds the real-mode interrupt table and the
// BIOS data area, which the test leaves alone.
constexpr uint32_t kLowest = 0x4F0;
constexpr uint32_t kBlockWords = 16;  // 64 bytes
constexpr uint32_t kShiftWords = 8;   // 32 bytes

// Which words of a block get the complement: V V V V ~V ~V V V V V ~V ~V V V
// ~V ~V.  Every pair (2i, 2i+1) is equal.
constexpr uint32_t kInvertedWords = 0xCC30;  // bits 4, 5, 10, 11, 14, 15

void fill_block_words(Word* w, uint32_t n, uint32_t val) {
  for (uint32_t i = 0; i < n; i++) w[i] = (kInvertedWords >> i & 1) ? ~val : val;
}

// Fills the chunk block by block, V running 1, 2, 4, ... 0x80000000, 0, 1
// (a rotation through a carry bit).  The words after the last whole block
// get the start of the next block, so that they too hold equal pairs.
[[gnu::noinline]] void block_fill(uint32_t a, uint32_t lim) {
  Word* w = word_at(a);
  uint32_t n = (lim - a) / (4 * kBlockWords);
  uint32_t val = 1, carry = 0;
  for (uint32_t b = 0; b < n; b++, w += kBlockWords) {
    uint32_t nv = ~val;
    w[0] = val;
    w[1] = val;
    w[2] = val;
    w[3] = val;
    w[4] = nv;
    w[5] = nv;
    w[6] = val;
    w[7] = val;
    w[8] = val;
    w[9] = val;
    w[10] = nv;
    w[11] = nv;
    w[12] = val;
    w[13] = val;
    w[14] = nv;
    w[15] = nv;
    uint32_t out = val >> 31;
    val = val << 1 | carry;
    carry = out;
  }
  fill_block_words(w, (lim - addr_of(w)) / 4, val);
}

void copy_words(Word* dst, Word* src, uint32_t n) { rep_movsl(dst, src, n); }

// One move of a chunk of 2n words: the lower half onto the upper half, then
// the upper half back onto the lower half rotated up by eight words.
[[gnu::noinline]] void block_shift(uint32_t a, uint32_t n) {
  Word* lo = word_at(a);
  Word* hi = lo + n;
  copy_words(hi, lo, n);
  copy_words(lo + kShiftWords, hi, n - kShiftWords);
  copy_words(lo, hi + n - kShiftWords, kShiftWords);
}

[[gnu::noinline]] void pair_check(uint32_t a, uint32_t lim) {
  Word* end = word_at(lim) - 1;
  for (Word* w = word_at(a); w < end; w += 2) {
    uint32_t first = w[0], second = w[1];
    if (first != second) report_mv_error(w, first, second);
  }
}

// The chunks of every segment from its raised start.
template <class Body>
bool each_chunk(Body body, bool tick) {
  for (int32_t i = 0; i < segs; i++) {
    uint32_t start = seg_start(i), end = seg_end(i);
    if (start < kLowest) start = kLowest;
    if (start >= end) continue;
    if (!ascend_segment(start, end, body, tick)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

void block_move(int32_t iter) {
  cprint(kPatternRow, 39, "          ");
  if (!each_chunk(block_fill, true)) return;
  // Each repetition over a chunk makes its own tick.
  auto moves = [=](uint32_t a, uint32_t lim) {
    uint32_t n = (lim - a) / 8;  // words in each half
    for (int32_t i = 0; i < iter; i++) {
      if (n > kShiftWords) block_shift(a, n);
      do_tick();
      if (bail) return;
    }
  };
  if (!each_chunk(moves, false)) return;
  each_chunk(pair_check, true);
}
}
