// The chunked walks over a test context's segments that every test algorithm
// uses; the inner loops they drive (algos/inner_loops.S, or the wide ones of
// algos/wide_*.S when the start-up chose them) come through loops().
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

#include "algos/phases.h"
#include "algos/slices.h"
#include "algos/tests.h"
#include "algos/wide_loops.h"
#include "errors/error.h"
#include "errors/progress.h"
#include "paging/segments.h"
#include "state/run_state.h"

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
// the window.  The table is read once, start and end together, and a span
// that is not memory of the window's map (a table torn by a writer, a
// damaged entry) is taken as empty: a test never writes outside the map.
inline Slice span_of(const TestContext& t, int32_t i) {
  const volatile TestSeg& seg = t.seg[i];
  uint32_t start = (uint32_t)seg.start;
  uint32_t end = (uint32_t)seg.end;
  Slice s = t.slices > 1 ? slice_of(start, end, t.slice, t.slices) : Slice{start, end};
  if (!span_in_map(t.window, s.start, s.end)) return {s.start, s.start};
  return s;
}
// True when this context's processor shows the test's pattern.
inline bool shows(const TestContext& t) { return !t.quiet; }
// A span's last word: unlike its end, it never wraps to 0.
inline uint32_t last_word(const Slice& s) { return s.end - 4; }

// All segments, first to last, then the end of the phase; false when the
// test must stop.
template <class Body>
bool ascend(TestContext& t, Body body) {
  for (int32_t i = 0; i < t.segs; i++) {
    Slice s = span_of(t, i);
    if (!ascend_segment(t, s.start, s.end, body)) return false;
  }
  return phase_done(t);
}

// All segments, last to first, then the end of the phase; false when the
// test must stop.
template <class Body>
bool descend(TestContext& t, Body body) {
  for (int32_t i = t.segs - 1; i >= 0; i--) {
    Slice s = span_of(t, i);
    if (!descend_segment(t, s.start, s.end, body)) return false;
  }
  return phase_done(t);
}
