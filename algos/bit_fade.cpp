// The bit fade test: memory is left holding all zeros, then all ones, each
// for a long wait, and must still hold it afterwards.  One call does one
// window's share of a round, or one processor's slice of it; the sequencer
// runs the rounds over the windows.
#include "algos/traversal.h"
#include "console/screen.h"
#include "state/run_state.h"
#include "state/variables.h"

namespace {

// The wait per pattern: 90 minutes in the shipped image.
constexpr uint32_t kFadeSeconds = SIEVETRON_FADE_SECONDS;
// Ticks the test claims for each wait, against the few it makes.
constexpr int32_t kWaitTicks = 5400;

// Fills (or checks) each segment whole and ticks once per segment.
void fade_segments(TestContext& t, bool check) {
  for (int32_t i = 0; i < t.segs; i++) {
    Slice s = span_of(t, i);
    if (!t.bail) {
      if (check) {
        loops().check_words(s.start, s.end, t.p1);
      } else {
        loops().fill_words(s.start, s.end, t.p1);
      }
    }
    t.p = (uint32_t*)s.end;
    do_tick();
    if (t.bail) return;
  }
}

}  // namespace

extern "C" {

// Shared out, every processor fills or checks its own slice; the one wait
// is the first slice's, and the others wait for its end at the barrier, so
// that no word is checked before the whole window has waited.  The barrier
// at the end tells the caller that every slice has its pattern.
int32_t bit_fade(TestContext& t, uint32_t pattern, int32_t check, int32_t wait) {
  t.p1 = pattern;
  if (shows(t)) hprint(kPatternRow, kPatternCol, t.p1);
  if (wait) {
    run.test_ticks += kWaitTicks;
    v->pass_tick_total += kWaitTicks;
    sleep(kFadeSeconds, 0);
  }
  // A bail that frees the barrier stops the walk below at its first tick.
  if (check) phase_done(t);
  fade_segments(t, check != 0);
  return phase_done(t);
}
}
