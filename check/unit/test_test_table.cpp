// The test table as the Test # row shows it: every title one bracketed name
// of the same width, so that the row reads the same whichever test runs.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "state/variables.h"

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

}  // namespace
