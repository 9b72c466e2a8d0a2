// The moving inversions tests: one pattern for all words, a pattern rotated
// from word to word, and a random value for every word.
#include "algos/traversal.h"
#include "console/screen.h"
#include "hw/hw.h"
#include "state/variables.h"

namespace {

uint32_t rotl(uint32_t x, uint32_t n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }

// One ascending pass of the rotating pattern over every segment, each
// segment starting again with `pattern`.
template <bool check>
bool rotate_pass(TestContext& t, uint32_t pattern) {
  for (int32_t i = 0; i < t.segs; i++) {
    uint32_t val = pattern;
    auto body = [&](uint32_t a, uint32_t lim) {
      val = check ? loops().rotate_up(a, lim, val) : loops().rotate_fill(a, lim, val);
    };
    Slice s = span_of(t, i);
    if (!ascend_segment(t, s.start, s.end, body)) return false;
  }
  return phase_done(t);
}

}  // namespace

extern "C" {

void movinv1(TestContext& t, int32_t iter, uint32_t pattern, uint32_t complement) {
  if (shows(t)) hprint(kPatternRow, kPatternCol, pattern);
  if (!ascend(t, [=](uint32_t a, uint32_t lim) { loops().fill_words(a, lim, pattern); })) return;
  auto up = [=](uint32_t a, uint32_t lim) { loops().invert_up(a, lim, pattern, complement); };
  auto down = [=](uint32_t lo, uint32_t hi) { loops().invert_down(lo, hi, complement, pattern); };
  for (int32_t i = 0; i < iter; i++) {
    if (!ascend(t, up)) return;
    if (!descend(t, down)) return;
  }
}

void movinv32(TestContext& t, int32_t iter, uint32_t pattern, uint32_t base, int32_t rotation) {
  if (shows(t)) hprint(kPatternRow, kPatternCol, pattern);
  if (!rotate_pass<false>(t, pattern)) return;
  for (int32_t i = 0; i < iter; i++) {
    if (!rotate_pass<true>(t, pattern)) return;
    // Each segment's last word got the complement of the pattern rotated
    // by its number of words less one (the pattern being base rotated by
    // `rotation`); the walk down starts there and unwinds it, segment by
    // segment, whatever their lengths.
    for (int32_t s = t.segs - 1; s >= 0; s--) {
      Slice span = span_of(t, s);
      uint32_t words = (span.end - span.start) / 4;
      uint32_t q = rotl(base, (uint32_t)rotation + words - 1);
      auto body = [&](uint32_t lo, uint32_t hi) { q = loops().rotate_down(lo, hi, q); };
      if (!descend_segment(t, span.start, span.end, body)) return;
    }
    if (!phase_done(t)) return;
  }
}

void movinvr(TestContext& t) {
  uint32_t seed1, seed2;
  if (v->has_tsc) {
    uint64_t t = rdtsc();
    seed1 = (uint32_t)t;
    seed2 = (uint32_t)(t >> 32);
  } else {
    seed1 = (uint32_t)v->pass_count + 0x1F123BB5;
    seed2 = 0x159A55E5 - (uint32_t)v->pass_count;
  }
  // Processors that share a window may read the same time-stamp count: the
  // slice number sets their sequences apart.
  seed1 ^= (uint32_t)t.slice * 0x9E3779B9u;
  if (shows(t)) hprint(kPatternRow, kPatternCol, seed1);
  RandState& g = rand_of(t);
  rand_seed_of(g, seed1, seed2);
  // Every pass restarts from the state the seeds gave, not from the seeds:
  // a zero seed (the high half of a young time-stamp counter) leaves its
  // half of the generator where the previous pass left it, and the checks
  // would then expect a sequence that was never written.  The generator is
  // stepped in registers; check 0 expects the fill values and check 1 their
  // complements, both leaving the complement of what they expected.
  const uint32_t high = g.high, low = g.low;
  const WordLoops& l = loops();
  if (!ascend(t, [&](uint32_t a, uint32_t lim) { l.random_fill(a, lim, &g); })) return;
  g.high = high, g.low = low;
  if (!ascend(t, [&](uint32_t a, uint32_t lim) { l.random_check(a, lim, &g, 0); })) return;
  g.high = high, g.low = low;
  ascend(t, [&](uint32_t a, uint32_t lim) { l.random_check(a, lim, &g, 0xFFFFFFFF); });
}
}
