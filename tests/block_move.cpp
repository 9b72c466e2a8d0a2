// The block move test: a pattern of equal word pairs is moved about with
// block copies, half a chunk onto the other half and back shifted by eight
// words; afterwards every pair must still hold two equal words.
#include "console/screen.h"
#include "control/variables.h"
#include "tests/traversal.h"

namespace {

// Below this the first page holds the real-mode interrupt table and the
// BIOS data area, which the test leaves alone.
constexpr uint32_t kLowest = 0x4F0;
constexpr uint32_t kShiftWords = 8;   // 32 bytes

// One move of a chunk of 2n words: the lower half onto the upper half, then
// the upper half back onto the lower half rotated up by eight words.
void block_shift(uint32_t a, uint32_t n) {
  uint32_t lo = a;
  uint32_t hi = a + 4 * n;
  copy_words(hi, lo, n);
  copy_words(lo + 4 * kShiftWords, hi, n - kShiftWords);
  copy_words(lo, hi + 4 * (n - kShiftWords), kShiftWords);
}

// The chunks of every segment from its raised start.
template <class Body>
bool each_chunk(Body body, bool tick) {
  for (int32_t i = 0; i < segs; i++) {
    uint32_t start = seg_start(i), end = seg_end(i);
    if (start < kLowest) {
      if (end - start <= kLowest - start) continue;
      start = kLowest;
    }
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
