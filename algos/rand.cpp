// The pseudo-random number generator of the random pattern tests: two 16-bit
// multiply-with-carry generators, one for each half of the result.
#include "algos/rand_state.h"
#include "algos/tests.h"

// Load-time state; it runs on for the whole run and travels with the image.
RandState rand_state = {0x1F123BB5, 0x159A55E5, 18000, 30903, {}};

namespace {

// The generators of the shares of a window, one per slice, so that each
// processor's sequence is its own and comes back the same for its checks.
// Zero until the slice's first use gives it the load-time state, moved on
// by the slice number: no two slices begin with the same values.
RandState slice_rand[kMaxTestCpus];

}  // namespace

RandState& rand_of(TestContext& t) {
  if (t.slices <= 1 || t.slice < 0 || t.slice >= kMaxTestCpus) return rand_state;
  RandState& s = slice_rand[t.slice];
  if (!s.mul_high) {
    s.high = 0x1F123BB5, s.low = 0x159A55E5, s.mul_high = 18000, s.mul_low = 30903;
    for (int32_t i = 0; i < t.slice; i++) rand_step(s.high, s.low);
  }
  return s;
}

uint32_t rand_value(RandState& s) {
  s.high = s.mul_high * (s.high & 0xFFFF) + (s.high >> 16);
  s.low = s.mul_low * (s.low & 0xFFFF) + (s.low >> 16);
  return (s.high << 16) + (s.low & 0xFFFF);
}

// A zero seed leaves its half of the generator as it is: a zero state would
// make that half produce nothing but zeros.
void rand_seed_of(RandState& s, uint32_t seed1, uint32_t seed2) {
  if (seed1) s.high = seed1;
  if (seed2) s.low = seed2;
}

extern "C" {

uint32_t rand() { return rand_value(rand_state); }

void rand_seed(uint32_t seed1, uint32_t seed2) { rand_seed_of(rand_state, seed1, seed2); }
}
