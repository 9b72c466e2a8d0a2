// The bit fade test's share of a round in one window: a fill, or a check
// after the wait, with its ticks, its tick allowance and bail during the wait.
#include "check/unit/algorithm_fixture.h"

namespace {

class BitFade : public AlgorithmTest {};

TEST_F(BitFade, ABitThatFadesDuringTheWaitIsReported) {
  segment(0x10000000, 0x2001);
  segment(0x20000000, 1, false, 0x400);
  uint32_t cell = end(1) - 4;  // the last word
  v->pass_tick_total = 100;
  for (uint32_t pattern : {0u, 0xFFFFFFFFu}) {
    rec::reports.clear();
    bit_fade(ctx, pattern, 0, 0);
    EXPECT_EQ(fake::at(4, 41, 8), pattern ? "ffffffff" : "00000000");
    expect_words([&](int, uint32_t, uint32_t x) { return x == pattern; });
    rec::on_sleep = [&] { word(cell) ^= 0x20; };
    bit_fade(ctx, pattern, 1, 1);
    ASSERT_EQ(rec::reports.size(), 1u);
    EXPECT_EQ(rec::reports[0], (Report{'e', cell, pattern, pattern ^ 0x20, 0}));
  }
  EXPECT_EQ(rec::sleeps, (std::vector<uint32_t>{SIEVETRON_FADE_SECONDS, SIEVETRON_FADE_SECONDS}));
  EXPECT_EQ(rec::ticks, 8);  // one per segment and call
  EXPECT_EQ(run.test_ticks, 10800);
  EXPECT_EQ(v->pass_tick_total, 10900);
  // A later check of the same round does not wait again.
  bit_fade(ctx, 0xFFFFFFFF, 1, 0);
  EXPECT_EQ(rec::sleeps.size(), 2u);
}

TEST_F(BitFade, BailDuringTheWait) {
  segment(0x10000000, 1);
  segment(0x20000000, 1);
  bit_fade(ctx, 0, 0, 0);
  rec::ticks = 0;
  word(start(0)) = 1;
  rec::on_sleep = [] { run.test.bail = 1; };
  bit_fade(ctx, 0, 1, 1);
  EXPECT_EQ(rec::sleeps.size(), 1u);
  EXPECT_EQ(rec::ticks, 1);
  EXPECT_TRUE(rec::reports.empty());  // stopped without a check
}

}  // namespace
