// The pseudo-random number generator of the random pattern tests: two 16-bit
// multiply-with-carry generators, one for each half of the result.
#include "algos/rand_state.h"
#include "algos/tests.h"

// Load-time state; it runs on for the whole run and travels with the image.
RandState rand_state = {0x1F123BB5, 0x159A55E5, 18000, 30903};

extern "C" {

uint32_t rand() {
  RandState& s = rand_state;
  s.high = s.mul_high * (s.high & 0xFFFF) + (s.high >> 16);
  s.low = s.mul_low * (s.low & 0xFFFF) + (s.low >> 16);
  return (s.high << 16) + (s.low & 0xFFFF);
}

// A zero seed leaves its half of the generator as it is: a zero state would
// make that half produce nothing but zeros.
void rand_seed(uint32_t seed1, uint32_t seed2) {
  if (seed1) rand_state.high = seed1;
  if (seed2) rand_state.low = seed2;
}
}
