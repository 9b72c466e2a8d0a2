// The block move test over real memory: the block fill, the moves and the
// pair check, with a changed word injected.
#include "check/unit/algorithm_fixture.h"
#include "check/unit/stuck_cells.h"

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
  block_move(ctx, 0);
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
  block_move(ctx, 1);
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
  ctx.segs = 1;
  in_map(0x10000010, 0x10001F00);
  word(0x10001EF0) = 1;
  block_move(ctx, 4);
  EXPECT_TRUE(rec::reports.empty());
}

// Each value that passes through a stuck word is spoilt, and the moves
// carry the spoilt values on, eight words per repetition and into the other
// half: the unequal pairs lie all about the chunk.  Only the stuck word
// itself is reported, at its own address, with the patterns of the recheck.
TEST_F(BlockMove, StuckBitIsReportedAtItsOwnWordOnly) {
  const struct {
    const char* where;
    uint32_t offset;  // from the chunk's start
    uint32_t bit;
  } cases[] = {
      {"first word of the lower half", 0x0, 3},
      {"second word of a pair, lower half", 0x1234, 0},
      {"upper half", 0x9000 + 0x2A8, 17},
      {"last word of the chunk", 0x11EFC, 31},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    segment(0x10000000, 0x12);  // one chunk of 0x11F00 bytes
    uint32_t stuck = start(0) + c.offset;
    StuckCells::arm(stuck, c.bit);
    block_move(ctx, 16);
    StuckCells::disarm();
    ASSERT_FALSE(rec::reports.empty()) << c.where;
    for (const Report& r : rec::reports) {
      EXPECT_EQ(r, (Report{'e', stuck, r.a, r.a | 1u << c.bit, 0})) << c.where;
    }
    // Every recheck pattern with the bit clear finds it: two of the four.
    EXPECT_EQ(rec::reports.size(), 2u) << c.where;
  }
}

// A change that the recheck does not find again is reported where the moved
// data was found wrong, by mv_error.
TEST_F(BlockMove, ChangedWordIsReportedAsItsPair) {
  segment(0x10000000, 0x2001);
  uint32_t victim = start(0) + 0x2000000 + 0x24;  // second word of a pair
  rec::on_tick = [&](int32_t t) {
    if (t == 2) word(victim) ^= 0x8000;
  };
  block_move(ctx, 0);
  ASSERT_EQ(rec::reports.size(), 1u);
  EXPECT_EQ(rec::reports[0], (Report{'m', victim - 4, 1, 0x8001, 0}));
  // With moves the bad word travels, and every move copies the lower half
  // onto the upper: it ends up in both halves, and in no other pair.
  rec::reports.clear();
  rec::ticks = 0;
  rec::on_tick = [&](int32_t t) {
    if (t == 2) word(victim) ^= 0x8000;
  };
  block_move(ctx, 5);
  ASSERT_EQ(rec::reports.size(), 2u);
  uint32_t middle = start(0) + 0x2000000 + 0xF00 / 2;
  EXPECT_LT(rec::reports[0].addr, middle);
  EXPECT_GE(rec::reports[1].addr, middle);
  for (auto& r : rec::reports) EXPECT_EQ(r.a ^ r.b, 0x8000u);
  EXPECT_EQ(rec::ticks, 14);
}

// Beyond the error area's height the unequal pairs of a chunk are counted
// without a line of their own.
TEST_F(BlockMove, ManyUnequalPairsAreCounted) {
  segment(0x10000000, 4);
  rec::on_tick = [&](int32_t t) {
    if (t == 1) {
      for (uint32_t i = 0; i < 15; i++) word(start(0) + 0x100 * i) ^= 1;
    }
  };
  block_move(ctx, 0);
  ASSERT_EQ(rec::reports.size(), 10u);
  for (uint32_t i = 0; i < 10; i++) {
    EXPECT_EQ(rec::reports[i].kind, 'm');
    EXPECT_EQ(rec::reports[i].addr, start(0) + 0x100 * i);
  }
  EXPECT_EQ(error_state.err_count, 5);
}

TEST_F(BlockMove, BailDuringMoves) {
  segment(0x10000000, 0x2001);
  rec::on_tick = [](int32_t t) {
    if (t == 5) run.test.bail = 1;
  };
  block_move(ctx, 64);
  EXPECT_EQ(rec::ticks, 5);
}

}  // namespace
