// The barrier between the phases of a test shared out among processors.
#include "algos/phases.h"

#include "errors/exception.h"
#include "hw/hw.h"
#include "startup/cpus.h"

void phases_reset(PhaseBarrier& b, int32_t n) {
  b.lock.held = 0;
  b.count = 0;
  b.generation = 0;
  b.n = n;
}

namespace {

// The context's own flag, or the run's: a bail raised on the run's context
// alone (not through raise_bail) still frees the processors at the barrier.
bool stopping(TestContext& t) {
  volatile int32_t& own = t.bail;
  volatile int32_t& all = run.test.bail;
  return own || (t.phases && all);
}

}  // namespace

bool phase_done(TestContext& t) {
  // The guard of this processor's stack, at every barrier: a stack that
  // overflowed stops the run here, not in a neighbour's memory.
  int32_t self = cpu_self();
  if (!ap_stack_sound(self)) stack_overflow(self);
  PhaseBarrier* b = t.phases;
  if (!b || stopping(t)) return !stopping(t);
  spin_lock(&b->lock);
  uint32_t gen = b->generation;
  uint32_t arrived = b->count + 1;
  b->count = arrived;
  if (arrived == (uint32_t)b->n) {
    b->count = 0;
    b->generation = gen + 1;
    spin_unlock(&b->lock);
    return !stopping(t);
  }
  spin_unlock(&b->lock);
  while (b->generation == gen) {
    if (stopping(t)) return false;
    cpu_relax();
  }
  return !stopping(t);
}
