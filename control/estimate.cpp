// The estimate of the pass's and the test's length in ticks.
#include "control/estimate.h"

#include "paging/windows.h"
#include "state/variables.h"

namespace {

constexpr uint32_t kChunkBytes = 32u << 20;
constexpr int32_t kAlgoAddrWalk = 5;

}  // namespace

// Segment ends are exclusive and 0 at the top of the 32-bit view: the
// length is their difference modulo 2^32, as the walks take it.
int32_t window_chunks() {
  int32_t chunks = 0;
  for (int32_t i = 0; i < segs; i++) {
    uint32_t bytes = (uint32_t)v->test_segs[i].end - (uint32_t)v->test_segs[i].start;
    chunks += (int32_t)(bytes / kChunkBytes + (bytes % kChunkBytes != 0));
  }
  return chunks;
}

int32_t ticks_of_test(int32_t chunks, int32_t row) {
  if (tseq[row].algo == kAlgoAddrWalk) return 4;
  return tseq[row].tick_weight * chunks;
}

void find_ticks() {
  v->pass_bar_len = 0;
  int32_t total = 0;
  for (int32_t w = 0; w < 32; w++) {
    build_segments(w);
    total += window_chunks();
  }
  build_segments(cur_window);
  v->pass_tick_total = 0;
  cur_window = 0;
  if (v->sel_test < 0) {
    for (int32_t row = 0; row < kPassRows; row++) v->pass_tick_total += ticks_of_test(total, row);
  } else {
    v->pass_tick_total = ticks_of_test(total, v->sel_test);
  }
}
