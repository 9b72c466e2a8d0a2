// The bit fade test: fill, wait, check, for zeros and then ones, with its
// ticks, its tick allowance and bail during the wait.
#include "check/unit/algorithm_fixture.h"

namespace {

class BitFade : public AlgorithmTest {};

TEST_F(BitFade, ABitThatFadesDuringTheWaitIsReported) {
  segment(0x10000000, 0x2001);
  segment(0x20000000, 1);
  uint32_t cell = start(1) + 0x80;
  int32_t waits = 0;
  rec::on_sleep = [&] {
    EXPECT_EQ(fake::at(4, 41, 8), waits ? "ffffffff" : "00000000");
    expect_words([&](int, uint32_t, uint32_t x) { return x == (waits ? 0xFFFFFFFF : 0); });
    word(cell) ^= 0x20;
    waits++;
  };
  v->pass_tick_total = 100;
  bit_fade();
  EXPECT_EQ(rec::sleeps, (std::vector<uint32_t>{SIEVETRON_FADE_SECONDS, SIEVETRON_FADE_SECONDS}));
  ASSERT_EQ(rec::reports.size(), 2u);
  EXPECT_EQ(rec::reports[0], (Report{'e', cell, 0, 0x20, 0}));
  EXPECT_EQ(rec::reports[1], (Report{'e', cell, 0xFFFFFFFF, 0xFFFFFFDF, 0}));
  EXPECT_EQ(rec::ticks, 8);
  EXPECT_EQ(test_ticks, 10800);
  EXPECT_EQ(v->pass_tick_total, 10900);
}

TEST_F(BitFade, BailDuringTheFirstWait) {
  segment(0x10000000, 1);
  segment(0x20000000, 1);
  rec::on_sleep = [] { bail = 1; };
  bit_fade();
  EXPECT_EQ(rec::sleeps.size(), 1u);
  EXPECT_EQ(rec::ticks, 3);
  EXPECT_EQ(fake::at(4, 41, 8), "00000000");
  EXPECT_TRUE(rec::reports.empty());
}

}  // namespace
