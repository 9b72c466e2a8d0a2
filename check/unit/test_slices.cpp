// The shares of a segment among processors: every word of every segment
// shape in exactly one slice, boundaries on the alignment, in order.
#include <gtest/gtest.h>

#include "algos/slices.h"

namespace {

struct Shape {
  const char* what;
  uint32_t start, end;  // end 0: the top of the 32-bit view
};

const Shape kShapes[] = {
    {"from 0", 0, 0x10000000},
    {"to just below 4 GB", 0x100000, 0xFFFFF000},
    {"0 to just below 4 GB", 0, 0xFFFFFFFC},
    {"to the top of the view", 0x80000000, 0},
    {"fewer words than processors", 0x200000, 0x200010},
    {"one word", 0x1000, 0x1004},
    {"shorter than one alignment step", 0x9F000, 0x9FC00},
    {"odd size, odd start", 0x4F0, 0x123456C},
    {"first 640 KB less the BIOS data", 0x500, 0x9FC00},
    {"empty", 0x5000, 0x5000},
};
const int32_t kCounts[] = {1, 2, 3, 4, 7, 8, 13, 64, 255};

// Byte lengths up to 4 GB: a 64-bit sum cannot wrap.
uint64_t length(uint32_t start, uint32_t end) { return (uint32_t)(end - start); }

TEST(Slices, CoverEverySegmentOnceInOrder) {
  for (const Shape& s : kShapes) {
    for (int32_t n : kCounts) {
      SCOPED_TRACE(testing::Message() << s.what << ", " << n << " slices");
      uint32_t at = s.start;
      uint64_t covered = 0;
      for (int32_t k = 0; k < n; k++) {
        Slice sl = slice_of(s.start, s.end, k, n);
        // Each slice starts where the last one ended: no gap, no overlap.
        ASSERT_EQ(sl.start, at) << "slice " << k;
        uint64_t len = length(sl.start, sl.end);
        ASSERT_LE(covered + len, length(s.start, s.end)) << "slice " << k << " passes the end";
        // Inner boundaries on the alignment from the segment's start, so
        // whole words, wide blocks and modulo groups.
        if (k + 1 < n) EXPECT_EQ((sl.end - s.start) % kSliceAlign, 0u) << "slice " << k;
        covered += len;
        at = sl.end;
      }
      EXPECT_EQ(at, s.end);
      EXPECT_EQ(covered, length(s.start, s.end));
    }
  }
}

// The shares are as even as the alignment lets them be: no processor idles
// while another has more than one step over its fair share.
TEST(Slices, EvenWithinOneAlignmentStep) {
  for (const Shape& s : kShapes) {
    for (int32_t n : kCounts) {
      uint64_t fair = length(s.start, s.end) / n;
      for (int32_t k = 0; k < n; k++) {
        Slice sl = slice_of(s.start, s.end, k, n);
        uint64_t len = length(sl.start, sl.end);
        EXPECT_LE(len, fair + 2 * kSliceAlign) << s.what << ", slice " << k << " of " << n;
        if (fair > 2 * kSliceAlign) EXPECT_GE(len + kSliceAlign, fair) << s.what << " " << k;
      }
    }
  }
}

// Bad arguments give the whole segment to slice 0 and nothing to others.
TEST(Slices, OutOfRangeSliceGetsNothing) {
  struct Case {
    int32_t k, n;
    bool whole;
  } cases[] = {{0, 0, true}, {0, -3, true}, {1, 0, false}, {4, 4, false}, {-1, 4, false}};
  for (const Case& c : cases) {
    Slice sl = slice_of(0x100000, 0x200000, c.k, c.n);
    EXPECT_EQ(sl.start, 0x100000u) << c.k << "/" << c.n;
    EXPECT_EQ(sl.end, c.whole ? 0x200000u : 0x100000u) << c.k << "/" << c.n;
  }
}

}  // namespace
