// The moving inversions tests over real memory: the chunked walks and their
// boundaries, the values left behind, injected faults and bail.
#include "check/unit/algorithm_fixture.h"
#include "algos/rand_state.h"

namespace {

uint32_t rotl(uint32_t x, uint32_t n) { return n % 32 ? x << n % 32 | x >> (32 - n % 32) : x; }

class Movinv : public AlgorithmTest {};

class Walks : public AlgorithmTest, public ::testing::WithParamInterface<SegCase> {};

TEST_P(Walks, Movinv1VisitsEveryWordOnceAndTicksPerChunk) {
  const SegCase& c = GetParam();
  segment(c.start, c.pages, false, c.cut);
  ASSERT_EQ(chunks(), c.chunks);
  // Each pass must see exactly what the pass before it left.
  movinv1(ctx, 2, 0x0F0F0F0F, 0xF0F0F0F0);
  EXPECT_TRUE(rec::reports.empty());
  EXPECT_EQ(rec::ticks, c.chunks * 5);
  expect_words([](int, uint32_t, uint32_t x) { return x == 0x0F0F0F0F; });
}

TEST_P(Walks, Movinv32LeavesTheRotatedPattern) {
  const SegCase& c = GetParam();
  segment(c.start, c.pages, false, c.cut);
  movinv32(ctx, 1, ~(1u << 7), 0xFFFFFFFE, 7);
  EXPECT_TRUE(rec::reports.empty());
  EXPECT_EQ(rec::ticks, c.chunks * 3);
  expect_words([](int, uint32_t k, uint32_t x) { return x == rotl(~(1u << 7), k); });
}

INSTANTIATE_TEST_SUITE_P(Segments, Walks, ::testing::ValuesIn(kSegCases), [](const auto& info) {
  std::string s = info.param.name;
  for (char& ch : s) ch = isalnum(ch) ? ch : '_';
  return s;
});

TEST_F(Movinv, Movinv32WordValuesRestartInEverySegment) {
  segment(0x10000000, 0x2001, false, 0x3F4);  // two chunks, 3 words past a multiple of 32
  segment(0x20000000, 1);
  movinv32(ctx, 0, 1, 1, 0);
  EXPECT_EQ(rec::ticks, 3);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(word(start(i)), 1u);
    EXPECT_EQ(word(start(i) + 31 * 4), 0x80000000u);
    EXPECT_EQ(word(start(i) + 32 * 4), 1u);
  }
  expect_words([](int, uint32_t k, uint32_t x) { return x == rotl(1, k); });
  // And the walks back down unwind it across both segments.
  movinv32(ctx, 2, 1, 1, 0);
  EXPECT_TRUE(rec::reports.empty());
  expect_words([](int, uint32_t k, uint32_t x) { return x == rotl(1, k); });
}

TEST_F(Movinv, ZeroIterationsOnlyFill) {
  segment(0x10000000, 0x2001);
  movinv1(ctx, 0, 0xFFFFFFFF, 0);
  EXPECT_EQ(rec::ticks, 2);
  expect_words([](int, uint32_t, uint32_t x) { return x == 0xFFFFFFFF; });
  EXPECT_EQ(fake::at(4, 41, 8), "ffffffff");
}

// A bit flipped between two passes is reported once, by the pass that reads
// the word next, with the value that pass expected; the test goes on.
struct Flip {
  const char* name;
  int32_t after_tick;  // the flip happens inside this do_tick
  uint32_t word_index;
  uint32_t good;  // what the next pass expects there
};

class Faults : public AlgorithmTest, public ::testing::WithParamInterface<Flip> {};

TEST_P(Faults, Movinv1ReportsTheFlippedWord) {
  const Flip& f = GetParam();
  segment(0x10000000, 0x2001);  // chunks of 32 MB and 3840 bytes
  uint32_t addr = start(0) + 4 * f.word_index;
  rec::on_tick = [&](int32_t t) {
    if (t == f.after_tick) word(addr) ^= 0x00040000;
  };
  movinv1(ctx, 1, 0x33333333, 0xCCCCCCCC);
  ASSERT_EQ(rec::reports.size(), 1u);
  EXPECT_EQ(rec::reports[0], (Report{'e', addr, f.good, f.good ^ 0x00040000, 0}));
  EXPECT_EQ(rec::ticks, 6);
  expect_words([](int, uint32_t, uint32_t x) { return x == 0x33333333; });
}

INSTANTIATE_TEST_SUITE_P(
    Passes, Faults,
    ::testing::Values(Flip{"AfterFillFirstChunk", 1, 5, 0x33333333},
                      Flip{"AfterFillLastWord", 2, 0x2000000 / 4 + 959, 0x33333333},
                      Flip{"AfterUpInFirstChunk", 4, 0x2000000 / 4 - 1, 0xCCCCCCCC},
                      Flip{"DuringDownInLowerChunk", 5, 0, 0xCCCCCCCC}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Movinv, Movinv32AndMovinvrReportFlipsWithTheExpectedValue) {
  segment(0x10000000, 16);
  uint32_t addr = start(0) + 4 * 77;
  rec::on_tick = [&](int32_t t) {
    if (t == 1) word(addr) ^= 1;
  };
  movinv32(ctx, 1, 0x00000010, 1, 4);
  ASSERT_EQ(rec::reports.size(), 1u);
  EXPECT_EQ(rec::reports[0], (Report{'e', addr, rotl(0x10, 77), rotl(0x10, 77) ^ 1, 0}));

  rec::reports.clear();
  rec::ticks = 0;
  uint32_t filled = 0;
  rec::on_tick = [&](int32_t t) {
    if (t == 1) filled = word(addr), word(addr) ^= 0x80000000;
  };
  movinvr(ctx);
  ASSERT_EQ(rec::reports.size(), 1u);
  EXPECT_EQ(rec::reports[0], (Report{'e', addr, filled, filled ^ 0x80000000, 0}));
  EXPECT_EQ(rec::ticks, 3);
}

TEST_F(Movinv, BailStopsAtTheNextChunk) {
  segment(0x10000000, 0x2001);
  rec::on_tick = [](int32_t t) {
    if (t == 1) run.test.bail = 1;
  };
  movinv1(ctx, 3, 0, 0xFFFFFFFF);
  EXPECT_EQ(rec::ticks, 1);
  // The second chunk was never filled.
  EXPECT_EQ(word(start(0) + 0x2000000), 0x5A5A5A5Au);
  EXPECT_EQ(word(start(0) + 0x2000000 - 4), 0u);
  run.test.bail = 0;
  rec::ticks = 0;
  rec::on_tick = [](int32_t t) {
    if (t == 4) run.test.bail = 1;
  };
  movinv32(ctx, 3, 1, 1, 0);
  EXPECT_EQ(rec::ticks, 4);
  run.test.bail = 0;
  rec::ticks = 0;
  movinvr(ctx);
  EXPECT_EQ(rec::ticks, 4);
}

// Without a time-stamp counter the seeds come from the pass count; with one,
// from the counter, and a zero high half must not break the checks.
TEST_F(Movinv, MovinvrSeedsAndReproducesItsSequence) {
  segment(0x10000000, 4);
  v->pass_count = 3;
  movinvr(ctx);
  EXPECT_EQ(fake::at(4, 41, 8), "1f123bb8");
  EXPECT_TRUE(rec::reports.empty());
  uint32_t high = 0x1F123BB8, low = 0x159A55E2;
  expect_words([&](int, uint32_t, uint32_t x) { return x == rand_step(high, low); });

  v->has_tsc = 1;
  fake::tsc = 0x00000000DEADBEEFull;
  fake::tsc_step = 0x1000;
  movinvr(ctx);
  EXPECT_EQ(fake::at(4, 41, 8), "deadbeef");
  movinvr(ctx);
  EXPECT_EQ(fake::at(4, 41, 8), "deadceef");
  EXPECT_TRUE(rec::reports.empty());
  EXPECT_EQ(rec::ticks, 9);
}

}  // namespace
