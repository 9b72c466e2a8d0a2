// The block move test over real memory: the block fill, the moves and the
// pair check, with a changed word injected.
#include "check/unit/algorithm_fixture.h"

namespace {

class BlockMove : public AlgorithmTest {};

// V of block b of a chunk: 1, 2, 4, ... 0x80000000, 0, then 1 again.
uint32_t block_value(uint32_t b) {
  b %= 33;
  return b == 32 ? 0 : 1u << b;
}

uint32_t fill_value(uint32_t k) {
  uint32_t val = block_value(k / 16);
  return (0xCC30 >> (k % 16) & 1) ? ~val : val;
}

TEST_F(BlockMove, FillSequence) {
  segment(0x10000000, 0x2001);
  block_move(0);
  EXPECT_EQ(rec::ticks, 4);
  EXPECT_TRUE(rec::reports.empty());
  uint32_t block32 = start(0) + 32 * 64;
  EXPECT_EQ(word(block32), 0u);
  EXPECT_EQ(word(block32 + 16), 0xFFFFFFFFu);
  EXPECT_EQ(word(block32 + 64), 1u);
  // The second chunk starts again with V = 1.
  expect_words([](int, uint32_t k, uint32_t x) { return x == fill_value(k % 8388608); });
}

// After each move the upper half holds the former lower half and the lower
// half holds it rotated up by eight words.
TEST_F(BlockMove, MovesRotateTheLowerHalf) {
  segment(0x10000000, 4);
  uint32_t n = (end(0) - start(0)) / 8;  // words in each half
  block_move(1);
  EXPECT_EQ(rec::ticks, 3);
  EXPECT_TRUE(rec::reports.empty());
  expect_words([&](int, uint32_t k, uint32_t x) {
    uint32_t from = k < n ? (k + n - 8) % n : k - n;
    return x == fill_value(from);
  });
}

// The last chunk of a segment need not hold whole blocks: the words after the
// last block are filled as pairs too, whatever they held before.
TEST_F(BlockMove, PartialBlockAtTheEnd) {
  map(0x10000000, 0x2000);
  v->test_segs[0] = {0x10000, (uint32_t*)0x10000010, (uint32_t*)0x10001F00};
  segs = 1;
  word(0x10001EF0) = 1;
  block_move(4);
  EXPECT_TRUE(rec::reports.empty());
}

TEST_F(BlockMove, ChangedWordIsReportedAsItsPair) {
  segment(0x10000000, 0x2001);
  uint32_t victim = start(0) + 0x2000000 + 0x24;  // second word of a pair
  rec::on_tick = [&](int32_t t) {
    if (t == 2) word(victim) ^= 0x8000;
  };
  block_move(0);
  ASSERT_EQ(rec::reports.size(), 1u);
  EXPECT_EQ(rec::reports[0], (Report{'m', victim - 4, 1, 0x8001, 0}));
  // With moves the bad word travels, and every move copies the lower half
  // onto the upper: it ends up in both halves, and in no other pair.
  rec::reports.clear();
  rec::ticks = 0;
  rec::on_tick = [&](int32_t t) {
    if (t == 2) word(victim) ^= 0x8000;
  };
  block_move(5);
  ASSERT_EQ(rec::reports.size(), 2u);
  uint32_t middle = start(0) + 0x2000000 + 0xF00 / 2;
  EXPECT_LT(rec::reports[0].addr, middle);
  EXPECT_GE(rec::reports[1].addr, middle);
  for (auto& r : rec::reports) EXPECT_EQ(r.a ^ r.b, 0x8000u);
  EXPECT_EQ(rec::ticks, 14);
}

TEST_F(BlockMove, BailDuringMoves) {
  segment(0x10000000, 0x2001);
  rec::on_tick = [](int32_t t) {
    if (t == 5) bail = 1;
  };
  block_move(64);
  EXPECT_EQ(rec::ticks, 5);
}

}  // namespace
