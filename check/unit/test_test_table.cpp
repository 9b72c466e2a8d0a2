// The test table as the Test # row shows it: every title one bracketed name
// of the same width, so that the row reads the same whichever test runs.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "algos/tests.h"
#include "state/run_state.h"
#include "state/variables.h"

namespace {
std::vector<std::pair<int32_t, int32_t>> fades;  // window, check
}  // namespace

extern "C" int32_t bit_fade(TestContext& t, uint32_t, int32_t check, int32_t) {
  fades.push_back({t.window, check});
  return !t.bail;  // every slice finished unless the test bailed
}

namespace {

TEST(TestTable, EveryTitleIsOneBracketedNameOfTheSameWidth) {
  const std::string first = tseq[0].title;
  for (int32_t i = 0; i < kTestRows; i++) {
    const std::string t = tseq[i].title;
    EXPECT_EQ(t.size(), first.size()) << i << " " << t;
    size_t close = t.find(']');
    ASSERT_NE(close, std::string::npos) << i << " " << t;
    EXPECT_TRUE(t.rfind('[') == 0 && isalpha((unsigned char)t[1])) << i << " " << t;
    EXPECT_EQ(t.find_first_not_of(' ', close + 1), std::string::npos) << i << " " << t;
  }
  EXPECT_EQ(tseq[kTestRows].title, nullptr);
}

// The bit fade test checks only the windows its fill round stored the
// pattern into, however many windows the machine has: a round that began at
// window 31 (its earlier units skipped) and went on past window 32 checks
// those, and nothing below or beyond them.  Window 39, which the fill passed
// over (it had nothing to fill), is within the run: the check's round
// passes over it the same way.
TEST(TestTable, BitFadeChecksTheWindowsItFilled) {
  *v = Variables{};
  TestContext t = {};
  for (int32_t w : {31, 32, 33, 40}) {
    t.window = w;
    run_bit_fade(t, 1);
  }
  v->fade_stage = 1;
  fades.clear();
  for (int32_t w : {0, 1, 30, 31, 32, 33, 39, 40, 41, 63, 64}) {
    t.window = w;
    run_bit_fade(t, 1);
  }
  std::vector<std::pair<int32_t, int32_t>> want = {{31, 1}, {32, 1}, {33, 1}, {39, 1}, {40, 1}};
  EXPECT_EQ(fades, want);
  // A fill that bailed stores no claim on its window.
  v->fade_stage = 0;
  v->fade_filled = 0;
  t.window = 5;
  t.bail = 1;
  run_bit_fade(t, 1);
  EXPECT_EQ(v->fade_filled, 0u);
}

}  // namespace
