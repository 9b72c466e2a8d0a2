// The random number generator: its load-time state, the seeding rules and the
// two multiply-with-carry halves.
#include <gtest/gtest.h>

#include "algos/rand_state.h"
#include "algos/tests.h"

namespace {

// Runs first in this program: the generator starts from its load-time state.
TEST(Rand, FirstValueAfterLoading) {
  EXPECT_EQ(rand(), 0x45A2D44Du);
  EXPECT_EQ(rand_state.mul_high, 18000u);
  EXPECT_EQ(rand_state.mul_low, 30903u);
}

TEST(Rand, ZeroSeedKeepsItsHalf) {
  rand_seed(0x12345678, 0x9ABCDEF0);
  rand_seed(0, 0x0BADF00D);
  EXPECT_EQ(rand_state.high, 0x12345678u);
  EXPECT_EQ(rand_state.low, 0x0BADF00Du);
  rand_seed(0x11111111, 0);
  EXPECT_EQ(rand_state.high, 0x11111111u);
  EXPECT_EQ(rand_state.low, 0x0BADF00Du);
}

TEST(Rand, HalvesAreMultiplyWithCarry) {
  rand_seed(0xFFFFFFFF, 0x00010002);
  // high: 18000 * 0xFFFF + 0xFFFF; low: 30903 * 2 + 1.
  uint32_t high = 18000u * 0xFFFF + 0xFFFF, low = 30903u * 2 + 1;
  EXPECT_EQ(rand(), (high << 16) + (low & 0xFFFF));
  EXPECT_EQ(rand_state.high, high);
  EXPECT_EQ(rand_state.low, low);
  // The inline step of the test loops gives the same sequence.
  uint32_t h = rand_state.high, l = rand_state.low;
  for (int i = 0; i < 1000; i++) ASSERT_EQ(rand_step(h, l), rand());
}

}  // namespace
