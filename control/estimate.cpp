// The estimate of the pass's and the test's length in ticks.
#include "control/estimate.h"

#include "algos/slices.h"
#include "algos/tests.h"
#include "control/processors.h"
#include "paging/windows.h"
#include "state/run_state.h"
#include "state/variables.h"

uint32_t test_list;

namespace {

// The rows a pass runs: the command line's list, else the default sequence
// the test table marks.
uint32_t sequence_mask() {
  if (test_list) return test_list;
  uint32_t mask = 0;
  for (int32_t row = 0; row < kTestRows; row++) {
    if (tseq[row].flags & kRowInPass) mask |= 1u << row;
  }
  return mask;
}

}  // namespace

int32_t next_sequence_row(int32_t row) {
  uint32_t mask = sequence_mask();
  for (int32_t r = row < 0 ? 0 : row + 1; r < kTestRows; r++) {
    if (mask & (1u << r)) return r;
  }
  return -1;
}

int32_t sequence_row(int32_t row) {
  // Without a list the sequence takes up whatever row it stands at.
  if (!test_list) return row;
  if (row >= 0 && row < kTestRows && (sequence_mask() & (1u << row))) return row;
  int32_t next = next_sequence_row(row < kTestRows ? row : kTestRows);
  return next >= 0 ? next : next_sequence_row(-1);
}

// Segment ends are exclusive and 0 at the top of the 32-bit view: the
// length is their difference modulo 2^32, as the walks take it.
int32_t segment_chunks(const TestSeg* seg, int32_t segs, int32_t shares) {
  int32_t chunks = 0;
  for (int32_t i = 0; i < segs; i++) {
    for (int32_t k = 0; k < shares; k++) {
      Slice s = slice_of((uint32_t)seg[i].start, (uint32_t)seg[i].end, k, shares);
      uint32_t bytes = s.end - s.start;
      chunks += (int32_t)(bytes / kChunkBytes + (bytes % kChunkBytes != 0));
    }
  }
  return chunks;
}

int32_t window_chunks() { return window_chunks_shared(1); }

int32_t window_chunks_shared(int32_t shares) {
  return segment_chunks(v->test_segs, run.segs, shares);
}

int32_t usable_cpus() {
  int32_t n = cpus_found();
  if (cpu_choice.limit > 0 && cpu_choice.limit < n) n = cpu_choice.limit;
  if (n > kMaxTestCpus) n = kMaxTestCpus;
  return n < 1 ? 1 : n;
}

int32_t shares_of_row(int32_t row) {
  if (cpu_choice.mode != kCpuParallel || row < 0 || row >= kTestRows) return 1;
  if (tseq[row].flags & kRowOneCpu) return 1;
  return usable_cpus();
}

int32_t ticks_of_test(int32_t chunks, int32_t row) {
  if (tseq[row].flags & kRowUnitTicks) return tseq[row].tick_weight;
  return tseq[row].tick_weight * chunks;
}

// The windows are counted in a table of their own, not the running unit's:
// the other processors go on reading that one while the menu asks for a new
// count, and it stays as the unit built it.  Static, off the 4 KB stack the
// menu runs on.
void find_ticks() {
  static TestSeg segs[kMaxSegs];
  v->pass_bar_len = 0;
  int32_t total = 0, shared = 0;
  int32_t n = usable_cpus();
  for (int32_t w = 0, windows = window_count(); w < windows; w++) {
    int32_t count = window_segments(w, segs);
    total += segment_chunks(segs, count, 1);
    if (n > 1) shared += segment_chunks(segs, count, n);
  }
  auto chunks_of = [&](int32_t row) { return shares_of_row(row) > 1 ? shared : total; };
  v->pass_tick_total = 0;
  run.cur_window = 0;
  if (v->sel_test < 0) {
    for (int32_t row = next_sequence_row(-1); row >= 0; row = next_sequence_row(row))
      v->pass_tick_total += ticks_of_test(chunks_of(row), row);
  } else {
    v->pass_tick_total = ticks_of_test(chunks_of(v->sel_test), v->sel_test);
  }
}
