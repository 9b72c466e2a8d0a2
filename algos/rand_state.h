// The state of the tester's random number generator, shared by rand() and the
// random sequence test, which steps the generator inline in its loops.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The wide random passes' scratch, in algos/wide_random.S: two buffers of
// values computed ahead, a pair of windows' 512 bytes each.
constexpr uint32_t kRandWideBytes = 1024;

struct RandState {
  uint32_t high;      // supplies the upper 16 bits of each value
  uint32_t low;       // supplies the lower 16 bits
  uint32_t mul_high;  // 18000
  uint32_t mul_low;   // 30903
  // Each generator carries the scratch of the wide loops that step it, so
  // processors stepping generators of their own never share a buffer, and
  // the stacks of the other processors need no room for it.  Never copied:
  // a pass saves and restores the two halves alone.
  alignas(64) uint8_t wide[kRandWideBytes];
};
static_assert(offsetof(RandState, wide) == 64);

extern RandState rand_state;

// One step of the generator with its state in registers; the same values as
// rand() for the multipliers 18000 and 30903.
inline uint32_t rand_step(uint32_t& high, uint32_t& low) {
  high = 18000 * (high & 0xFFFF) + (high >> 16);
  low = 30903 * (low & 0xFFFF) + (low >> 16);
  return (high << 16) + (low & 0xFFFF);
}
