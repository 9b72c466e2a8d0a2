// The modulo-20 test over real memory: the stride across chunk boundaries,
// the values it leaves, a disturbed stride word, ticks and the display.
#include "check/unit/algorithm_fixture.h"

namespace {

class Modtst : public AlgorithmTest {};

// 32 MB is 8388608 words, 8 more than a multiple of 20: the second chunk
// starts inside a group and the stride must run on unbroken.
TEST_F(Modtst, StrideRunsOnAcrossChunksAndSegments) {
  segment(0x10000000, 0x2001);
  segment(0x20000000, 2);
  for (int32_t offset : {0, 7, 19}) {
    rec::ticks = 0;
    modtst(ctx, offset, 2, 0x00000000, 0xFFFFFFFF);
    EXPECT_EQ(rec::ticks, 3 * 4);
    expect_words([&](int, uint32_t k, uint32_t x) {
      return x == (k % 20 == (uint32_t)offset ? 0x00000000 : 0xFFFFFFFF);
    });
  }
  EXPECT_TRUE(rec::reports.empty());
}

TEST_F(Modtst, DisturbedStrideWordIsReported) {
  segment(0x10000000, 0x2001);
  // Word 8388620 is the first stride word (offset 0) of the second chunk.
  uint32_t stride_word = start(0) + 4 * 8388620, other = stride_word + 4;
  rec::on_tick = [&](int32_t t) {
    if (t == 3) word(stride_word) ^= 0x10, word(other) ^= 0x10;
  };
  modtst(ctx, 0, 1, 0xAAAAAAAA, 0x55555555);
  ASSERT_EQ(rec::reports.size(), 1u);
  EXPECT_EQ(rec::reports[0], (Report{'e', stride_word, 0xAAAAAAAA, 0xAAAAAABA, 0}));
  EXPECT_EQ(rec::ticks, 6);
}

TEST_F(Modtst, DisplayAndBail) {
  segment(0x10000000, 1);
  modtst(ctx, 5, 1, 0x12345678, 0xEDCBA987);
  EXPECT_EQ(fake::at(4, 39, 12), "12          ");
  rec::on_tick = [](int32_t) { run.test.bail = 1; };
  rec::ticks = 0;
  modtst(ctx, 19, 3, 0xCAFEBABE, 0x35014541);
  EXPECT_EQ(rec::ticks, 1);
  EXPECT_EQ(fake::at(4, 39, 11), "cafebabe-19");
}

}  // namespace
