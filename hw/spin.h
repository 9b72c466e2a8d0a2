// Locks and barriers shared by the processors.  Header-only, so that the
// test algorithms and the host tests use the same instructions.
//
// The lock is taken with XCHG, which every x86 from the 386 on executes
// atomically (it asserts the bus lock by itself).  The barrier counts with
// LOCK XADD, a 486 instruction; a machine that has more than one processor
// has it, and a barrier of one processor returns before it.
#pragma once

#include <stdint.h>

struct SpinLock {
  volatile uint32_t held;
};

// A barrier for n processors, reusable phase after phase: the last of the n
// to arrive resets the count and opens the next generation.
struct Barrier {
  volatile uint32_t count, generation;
};

// PAUSE is REP NOP: a no-operation on processors that predate it; on later
// ones it lets the spinning processor's sibling thread and the memory
// pipeline go first.
inline void spin_pause() { asm volatile("pause" : : : "memory"); }

inline uint32_t spin_xchg(volatile uint32_t* p, uint32_t v) {
  asm volatile("xchgl %0, %1" : "+r"(v), "+m"(*p) : : "memory");
  return v;
}

inline uint32_t spin_fetch_add(volatile uint32_t* p, uint32_t v) {
  asm volatile("lock xaddl %0, %1" : "+r"(v), "+m"(*p) : : "memory");
  return v;
}

inline bool spin_try_lock(SpinLock* l) { return spin_xchg(&l->held, 1) == 0; }

inline void spin_lock(SpinLock* l) {
  while (spin_xchg(&l->held, 1) != 0) {
    while (l->held) spin_pause();
  }
}

// A plain store releases: x86 keeps stores in order, the compiler is held
// back by the memory clobber.
inline void spin_unlock(SpinLock* l) {
  asm volatile("" : : : "memory");
  l->held = 0;
}

inline void barrier_wait(Barrier* b, int32_t n) {
  if (n <= 1) return;
  uint32_t gen = b->generation;
  asm volatile("" : : : "memory");
  if (spin_fetch_add(&b->count, 1) == (uint32_t)n - 1) {
    b->count = 0;
    asm volatile("" : : : "memory");
    b->generation = gen + 1;
    return;
  }
  while (b->generation == gen) spin_pause();
  asm volatile("" : : : "memory");
}
