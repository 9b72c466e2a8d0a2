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

// Unequal pairs of the chunks being checked: the first ones as found, as
// many as the error area shows, and how many there were.  One record for
// each slice, since every processor checks a chunk of its own at once; the
// inner loop that finds a pair knows only its address, and the record is
// the one whose chunk holds it.
struct Pair {
  uint32_t addr, first, second;
};
constexpr int32_t kHeldPairs = 10;
struct PairCheck {
  // The chunk being checked, [a, lim); lim == a while none is.
  volatile uint32_t a, lim;
  Pair held[kHeldPairs];
  int32_t unequal;
};
PairCheck checks[kMaxTestCpus];

PairCheck& check_of(const TestContext& t) {
  return checks[t.slice > 0 && t.slice < kMaxTestCpus ? t.slice : 0];
}

// Moved data found wrong and no failing word found: each unequal pair is
// reported as such, the ones beyond the error area's height only counted.
void report_unequal(const PairCheck& c) {
  for (int32_t i = 0; i < c.unequal; i++) {
    if (i < kHeldPairs) {
      mv_error(c.held[i].addr, c.held[i].first, c.held[i].second);
    } else {
      count_error();
    }
  }
}

// The pair check of one chunk, and the search for the failing words.
void check_chunk(PairCheck& c, uint32_t a, uint32_t lim) {
  c.unequal = 0;
  c.a = a;
  c.lim = lim;
  const WordLoops& l = loops();
  l.pair_check(a, lim);
  c.lim = a;
  if (c.unequal == 0) return;
  uint32_t failed = 0;
  for (uint32_t pattern : kRecheck) failed += l.move_recheck(a, lim, pattern);
  if (failed == 0) report_unequal(c);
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

// The chunks of every segment (this context's slice of it) from its raised
// start.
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
  for (PairCheck& c : checks) {
    if (addr - c.a >= c.lim - c.a) continue;
    if (c.unequal < kHeldPairs) c.held[c.unequal] = {addr, first, second};
    c.unequal++;
    return;
  }
}

// Each processor fills, moves and checks the chunks of its own slice: the
// moves stay inside a chunk, so a slice's chunks are moved exactly as a
// window's are.  The barriers between the stages keep their order over the
// whole window: every move is done before any pair is checked, as on one
// processor, so a word that a move elsewhere disturbs is still checked
// afterwards.
void block_move(TestContext& t, int32_t iter) {
  if (shows(t)) cprint(kPatternRow, 39, "          ");
  auto fill = [](uint32_t a, uint32_t lim) { loops().block_fill(a, lim); };
  if (!each_chunk(t, fill, true) || !phase_done(t)) return;
  // Each repetition over a chunk makes its own tick.
  auto moves = [&t, iter](uint32_t a, uint32_t lim) {
    uint32_t n = (lim - a) / 8;  // words in each half
    for (int32_t i = 0; i < iter; i++) {
      if (n > kShiftWords) block_shift(a, n);
      do_tick();
      if (t.bail) return;
    }
  };
  if (!each_chunk(t, moves, false) || !phase_done(t)) return;
  PairCheck& c = check_of(t);
  auto check = [&c](uint32_t a, uint32_t lim) { check_chunk(c, a, lim); };
  if (each_chunk(t, check, true)) phase_done(t);
}
}
