// Stand-in until the processors' service brings its own: a spin lock and a
// barrier on the exchange instruction.
#pragma once

#include <stdint.h>

struct SpinLock {
  volatile uint32_t held;
};

struct Barrier {
  volatile uint32_t count, generation;
};

inline void spin_lock(SpinLock* l) {
  for (;;) {
    uint32_t was = 1;
    asm volatile("xchgl %0, %1" : "+r"(was), "+m"(l->held) : : "memory");
    if (!was) return;
    while (l->held) asm volatile("pause" : : : "memory");
  }
}

inline void spin_unlock(SpinLock* l) {
  asm volatile("" : : : "memory");
  l->held = 0;
}

inline void barrier_wait(Barrier* b, int32_t n) {
  static SpinLock lock;
  spin_lock(&lock);
  uint32_t gen = b->generation;
  uint32_t arrived = b->count + 1;
  b->count = arrived;
  if (arrived == (uint32_t)n) {
    b->count = 0;
    b->generation = gen + 1;
    spin_unlock(&lock);
    return;
  }
  spin_unlock(&lock);
  while (b->generation == gen) asm volatile("pause" : : : "memory");
}
