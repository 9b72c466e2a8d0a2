// The bit fade test: memory is left holding all zeros, then all ones, each
// for a long wait, and must still hold it afterwards.
#include "console/screen.h"
#include "control/sequencer.h"
#include "control/variables.h"
#include "tests/traversal.h"

namespace {

// The wait per pattern: 90 minutes in the shipped image.
constexpr uint32_t kFadeSeconds = SIEVETRON_FADE_SECONDS;
// Ticks the test claims for itself, against the few it makes.
constexpr int32_t kFadeTicks = 10800;

// Fills (or checks) each segment whole and ticks once per segment.
bool fade_segments(bool check) {
  for (int32_t i = 0; i < segs; i++) {
    if (!bail) {
      if (check) {
        check_words(seg_start(i), seg_end(i), p1);
      } else {
        fill_words(seg_start(i), seg_end(i), p1);
      }
    }
    p = (uint32_t*)seg_end(i);
    do_tick();
    if (bail) return false;
  }
  return true;
}

}  // namespace

extern "C" {

void bit_fade() {
  test_ticks += kFadeTicks;
  v->pass_tick_total += kFadeTicks;
  p1 = 0;
  for (int32_t phase = 0; phase < 2; phase++, p1 = ~p1) {
    hprint(kPatternRow, kPatternCol, p1);
    if (!fade_segments(false)) return;
    sleep(kFadeSeconds, 0);
    if (!fade_segments(true)) return;
  }
}
}
