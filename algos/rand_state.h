// The state of the tester's random number generator, shared by rand() and the
// random sequence test, which steps the generator inline in its loops.
#pragma once

#include <stdint.h>

struct RandState {
  uint32_t high;      // supplies the upper 16 bits of each value
  uint32_t low;       // supplies the lower 16 bits
  uint32_t mul_high;  // 18000
  uint32_t mul_low;   // 30903
};

extern RandState rand_state;

// One step of the generator with its state in registers; the same values as
// rand() for the multipliers 18000 and 30903.
inline uint32_t rand_step(uint32_t& high, uint32_t& low) {
  high = 18000 * (high & 0xFFFF) + (high >> 16);
  low = 30903 * (low & 0xFFFF) + (low >> 16);
  return (high << 16) + (low & 0xFFFF);
}
