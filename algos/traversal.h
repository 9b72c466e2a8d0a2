// The chunked walks over a test context's segments that every test algorithm
// uses; the inner loops they drive (algos/inner_loops.S, or the wide ones of
// algos/wide_loops.S when the start-up chose them) come through loops().
//
// A walk hands its body one chunk of at most 32 MB at a time, ticks the
// progress display after each chunk and gives up as soon as the menu raises
// the context's `bail`.  All address arithmetic is done on 32-bit integers.
// A segment's end is exclusive and is 0 when the segment reaches the top of
// the 32-bit view (4 GB, or the top of the 2 to 4 GB view of a slice above
// 4 GB), so a walk measures end - start and never compares an address with
// an end; a chunk's lim is 0 in the same way, and the inner loops count
// words.
#pragma once

#include <stdint.h>

#include "state/run_state.h"
#include "errors/error.h"
#include "errors/progress.h"
#include "algos/wide_loops.h"
#include "algos/tests.h"
#include "algos/phases.h"
#include "algos/slices.h"

// The screen cell where each test shows its current pattern.
constexpr int32_t kPatternRow = 4;
constexpr int32_t kPatternCol = 41;

// Memory touched outside the inner loops.  Volatile, so that every read and
// every write of a word happens once, in order, as written: a read the
// compiler could prove redundant is exactly the read that finds the fault.
using Word = volatile uint32_t;

inline Word* word_at(uint32_t addr) { return (Word*)addr; }

// Visits the chunks of one segment upwards from `start`: body(a, lim) gets
// [a, lim) with lim - a at most 32 MB.  The progress tick after each chunk is
// the walk's unless `tick` leaves it to the body; returns false when the test
// must stop.
template <class Body>
bool ascend_segment(TestContext& t, uint32_t start, uint32_t end, Body& body, bool tick = true) {
  uint32_t a = start;
  uint32_t left = end - start;
  t.p = (uint32_t*)a;
  while (left) {
    uint32_t n = left < kChunkBytes ? left : kChunkBytes;
    uint32_t lim = a + n;
    body(a, lim);
    a = lim;
    left -= n;
    t.p = (uint32_t*)a;
    if (tick) do_tick();
    if (t.bail) return false;
  }
  return true;
}

// Visits the chunks of one segment downwards from its last word: body(lo, hi)
// handles the words from hi down to lo, both included.  Chunks are 32 MB, the
// last ends at `start`: as many as the walk upwards makes.
template <class Body>
bool descend_segment(TestContext& t, uint32_t start, uint32_t end, Body& body) {
  uint32_t left = end - start;
  uint32_t top = end - 4;
  while (left) {
    uint32_t n = left < kChunkBytes ? left : kChunkBytes;
    uint32_t bound = top - (n - 4);
    t.p = (uint32_t*)top;
    body(bound, top);
    top = bound - 4;
    left -= n;
    t.p = (uint32_t*)top;
    do_tick();
    if (t.bail) return false;
  }
  return true;
}

// Segment i as this context sees it: its own slice when processors share
// the window.
inline Slice share_of(const TestContext& t, int32_t i) {
  return slice_of((uint32_t)t.seg[i].start, (uint32_t)t.seg[i].end, t.slice, t.slices);
}
inline uint32_t seg_start(const TestContext& t, int32_t i) {
  return t.slices > 1 ? share_of(t, i).start : (uint32_t)t.seg[i].start;
}
inline uint32_t seg_end(const TestContext& t, int32_t i) {
  return t.slices > 1 ? share_of(t, i).end : (uint32_t)t.seg[i].end;
}
// True when this context's processor shows the test's pattern.
inline bool shows(const TestContext& t) { return !t.quiet; }
// The segment's last word: unlike its end, it never wraps to 0.
inline uint32_t seg_last(const TestContext& t, int32_t i) { return seg_end(t, i) - 4; }

// All segments, first to last, then the end of the phase; false when the
// test must stop.
template <class Body>
bool ascend(TestContext& t, Body body) {
  for (int32_t i = 0; i < t.segs; i++) {
    if (!ascend_segment(t, seg_start(t, i), seg_end(t, i), body)) return false;
  }
  return phase_done(t);
}

// All segments, last to first, then the end of the phase; false when the
// test must stop.
template <class Body>
bool descend(TestContext& t, Body body) {
  for (int32_t i = t.segs - 1; i >= 0; i--) {
    if (!descend_segment(t, seg_start(t, i), seg_end(t, i), body)) return false;
  }
  return phase_done(t);
}
