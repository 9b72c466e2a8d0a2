// The block move test: a pattern of equal word pairs is moved about with
// block copies, half a chunk onto the other half and back shifted by eight
// words; afterwards every pair must still hold two equal words.
//
// An unequal pair shows where moved data ended up, not where it went wrong:
// a stuck bit spoils every value that passes through its word, and the moves
// carry each spoilt value eight words on per repetition and into the other
// half.  So a chunk with unequal pairs is checked again word by word with
// plain patterns, and the words that fail are reported at their own
// address.  Only when that finds nothing (a fault that did not come back)
// are the unequal pairs themselves reported, marked as moved data.
#include "algos/traversal.h"
#include "console/screen.h"
#include "state/variables.h"

namespace {

// Below this the first page holds the real-mode interrupt table and the
// BIOS data area, which the test leaves alone.
constexpr uint32_t kLowest = 0x4F0;
constexpr uint32_t kShiftWords = 8;  // 32 bytes

// Every bit once at 0 and once at 1, beside neighbours of the same value
// and of the other value.
constexpr uint32_t kRecheck[] = {0x00000000, 0xFFFFFFFF, 0x55555555, 0xAAAAAAAA};

// Unequal pairs of the chunk being checked: the first ones as found, as many
// as the error area shows, and how many there were.
struct Pair {
  uint32_t addr, first, second;
};
constexpr int32_t kHeldPairs = 10;
Pair held[kHeldPairs];
int32_t unequal;

// Moved data found wrong and no failing word found: each unequal pair is
// reported as such, the ones beyond the error area's height only counted.
void report_unequal() {
  for (int32_t i = 0; i < unequal; i++) {
    if (i < kHeldPairs) {
      mv_error(held[i].addr, held[i].first, held[i].second);
    } else {
      count_error();
    }
  }
}

// The pair check of one chunk, and the search for the failing words.
void check_chunk(uint32_t a, uint32_t lim) {
  unequal = 0;
  const WordLoops& l = loops();
  l.pair_check(a, lim);
  if (unequal == 0) return;
  uint32_t failed = 0;
  for (uint32_t pattern : kRecheck) failed += l.move_recheck(a, lim, pattern);
  if (failed == 0) report_unequal();
}

// One move of a chunk of 2n words: the lower half onto the upper half, then
// the upper half back onto the lower half rotated up by eight words.
void block_shift(uint32_t a, uint32_t n) {
  uint32_t lo = a;
  uint32_t hi = a + 4 * n;
  const WordLoops& l = loops();
  l.copy_words(hi, lo, n);
  l.copy_words(lo + 4 * kShiftWords, hi, n - kShiftWords);
  l.copy_words(lo, hi + 4 * (n - kShiftWords), kShiftWords);
}

// The chunks of every segment from its raised start.
template <class Body>
bool each_chunk(TestContext& t, Body body, bool tick) {
  for (int32_t i = 0; i < t.segs; i++) {
    Slice s = span_of(t, i);
    uint32_t start = s.start, end = s.end;
    if (start < kLowest) {
      if (end - start <= kLowest - start) continue;
      start = kLowest;
    }
    if (!ascend_segment(t, start, end, body, tick)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

void pair_mismatch(uint32_t addr, uint32_t first, uint32_t second) {
  if (unequal < kHeldPairs) held[unequal] = {addr, first, second};
  unequal++;
}

void block_move(TestContext& t, int32_t iter) {
  cprint(kPatternRow, 39, "          ");
  auto fill = [](uint32_t a, uint32_t lim) { loops().block_fill(a, lim); };
  if (!each_chunk(t, fill, true)) return;
  // Each repetition over a chunk makes its own tick.
  auto moves = [&t, iter](uint32_t a, uint32_t lim) {
    uint32_t n = (lim - a) / 8;  // words in each half
    for (int32_t i = 0; i < iter; i++) {
      if (n > kShiftWords) block_shift(a, n);
      do_tick();
      if (t.bail) return;
    }
  };
  if (!each_chunk(t, moves, false)) return;
  each_chunk(t, check_chunk, true);
}
}
