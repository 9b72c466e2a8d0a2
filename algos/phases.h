// The meeting point of the processors that share a window: each phase of a
// test (a fill, a walk up, a walk down) ends on every processor before the
// next one begins on any, so that each phase's order holds over the whole
// window and not only within every slice.
#pragma once

#include <stdint.h>

#include "hw/spin.h"
#include "state/run_state.h"

struct PhaseBarrier {
  SpinLock lock;
  volatile uint32_t count;
  volatile uint32_t generation;
  int32_t n;  // processors that meet here
};

// Ready for n processors, none arrived; before every unit, because a bail
// leaves processors gone from a phase that others have arrived at.
void phases_reset(PhaseBarrier& b, int32_t n);

// The end of a phase on this context's processor: waits for the others
// (when the context shares its window) and returns false when the test must
// stop.  A bail releases the waiting processors at once: the others may
// never arrive.
bool phase_done(TestContext& t);
