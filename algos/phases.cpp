// The barrier between the phases of a test shared out among processors.
#include "algos/phases.h"

#include "hw/hw.h"

void phases_reset(PhaseBarrier& b, int32_t n) {
  b.lock.held = 0;
  b.count = 0;
  b.generation = 0;
  b.n = n;
}

bool phase_done(TestContext& t) {
  PhaseBarrier* b = t.phases;
  volatile int32_t& bail = t.bail;
  if (!b || bail) return !bail;
  spin_lock(&b->lock);
  uint32_t gen = b->generation;
  uint32_t arrived = b->count + 1;
  b->count = arrived;
  if (arrived == (uint32_t)b->n) {
    b->count = 0;
    b->generation = gen + 1;
    spin_unlock(&b->lock);
    return !bail;
  }
  spin_unlock(&b->lock);
  while (b->generation == gen) {
    if (bail) return false;
    cpu_relax();
  }
  return !bail;
}
