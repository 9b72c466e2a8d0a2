// Windows, segments, the mapped view above 4 GB and its page tables.
#include <gtest/gtest.h>

#include "fakes/fake_hw.h"
#include "hw/hw.h"
#include "paging/pagetables.h"
#include "paging/windows.h"
#include "state/run_state.h"

namespace {

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    *v = Variables{};
    paged_window = 1;
    v->has_pae = 1;
    test_windows[0].first_page = 0x20;  // image end at the low address
  }
  void map(std::initializer_list<MemRange> ranges) {
    v->memmap_count = 0;
    for (const MemRange& r : ranges) v->memmap[v->memmap_count++] = r;
    v->lower_limit = 0;
    v->upper_limit = v->memmap[v->memmap_count - 1].end_page;
  }
};

TEST_F(Windows, MappingAndBack) {
  EXPECT_EQ((uint32_t)mapping(0x140000), 0xC0000000u);  // 5 GB
  EXPECT_EQ((uint32_t)mapping(0x7FFFF), 0x7FFFF000u);
  EXPECT_EQ((uint32_t)emapping(0x100000), 0u);  // a segment ending at 4 GB: the top wraps
  EXPECT_EQ((uint32_t)emapping(0x180000), 0u);  // and at the top of a slice's view
  EXPECT_EQ((uint32_t)emapping(0xA0), 0xA0000u);
  paged_window = 2;
  EXPECT_EQ(page_of((void*)0xC0000000), 0x140000u);
  paged_window = 1;
  EXPECT_EQ(page_of((void*)0xC0000000), 0xC0000u);  // paging off: one-to-one
  EXPECT_EQ(page_of((void*)0x1234), 1u);
}

TEST_F(Windows, SegmentsPerWindow) {
  // Low memory, then 1 MB to 3.5 GB, then 4 GB to 6 GB.
  // Low memory to 0x9FC00, then 1 MB to 3.5 GB, then 4 GB to 6 GB less 8
  // bytes, and 6 GB to 8 GB from byte 0x10.
  map({{0, 0xA0}, {0x100, 0xE0000}, {0x100000, 0x180000}, {0x180000, 0x200000}});
  v->memmap_cut[0] = {0, 0x400};
  v->memmap_cut[2] = {0, 8};
  v->memmap_cut[3] = {0x10, 0};
  build_segments(0);
  ASSERT_EQ(run.segs, 2);
  EXPECT_EQ(v->test_segs[0].first_page, 0x20u);
  EXPECT_EQ((uint32_t)v->test_segs[0].start, 0x20000u);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0x9FC00u);
  EXPECT_EQ(v->test_segs[1].first_page, 0x100u);
  EXPECT_EQ((uint32_t)v->test_segs[1].end, 0xE0000000u);
  build_segments(1);  // the first 640 KB, the low image included
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ(v->test_segs[0].first_page, 0u);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0x9FC00u);
  build_segments(2);
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ(v->test_segs[0].first_page, 0x100000u);
  EXPECT_EQ((uint32_t)v->test_segs[0].start, 0x80000000u);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0xFFFFFFF8u);
  build_segments(3);
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ((uint32_t)v->test_segs[0].start, 0x80000010u);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0x00000000u);  // 8 GB: the top of the view
  // A limit inside a cut entry takes whole pages up to it.
  v->upper_limit = 0x9F;
  build_segments(1);
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0x9F000u);
  // Without PAE the windows above 4 GB hold nothing.
  v->upper_limit = 0x200000;
  v->has_pae = 0;
  for (int w = 2; w < kWindows; w++) {
    build_segments(w);
    EXPECT_EQ(run.segs, 0) << "window " << w;
  }
  build_segments(0);
  EXPECT_EQ(run.segs, 2);
}

TEST_F(Windows, RangeAcross4GbSplitsAndLimitsClip) {
  map({{0x100, 0x140000}});  // up to 5 GB
  build_segments(0);
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0u);  // 4 GB
  build_segments(2);
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ(v->test_segs[0].first_page, 0x100000u);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0xC0000000u);

  v->lower_limit = v->upper_limit = 0x1000;
  for (int w = 0; w < kWindows; w++) {
    build_segments(w);
    EXPECT_EQ(run.segs, 0) << "window " << w;
  }
  v->lower_limit = 0x200;
  v->upper_limit = 0x300;
  build_segments(0);
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ(v->test_segs[0].first_page, 0x200u);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0x300000u);
}

// What a walk may write: a span of one window's view inside the window and
// inside one range of the map.  The 640 KB to 1 MB hole, the bytes the
// firmware kept of a page, a span that wraps or that mixes the ends of two
// segments are not.
TEST_F(Windows, SpansInsideTheMap) {
  map({{0, 0xA0}, {0x100, 0x4000}, {0x100000, 0x180000}, {0x180000, 0x200000}});
  v->memmap_cut[0] = {0, 0x400};
  v->memmap_cut[3] = {0x10, 0};
  const struct {
    int32_t window;
    uint32_t start, end;
    bool ok;
  } cases[] = {
      {0, 0x20000, 0x9FC00, true},         // window 0's low segment
      {0, 0x20000, 0x9FC04, false},        // into the bytes the firmware keeps
      {0, 0x1F000, 0x30000, false},        // below window 0: under the low image
      {0, 0x100000, 0x4000000, true},      // 1 MB to 64 MB
      {0, 0x20000, 0x1000000, false},      // one segment's start, the other's end
      {0, 0x9F000, 0x101000, false},       // across the hole
      {0, 0xB8000, 0xB9000, false},        // text memory
      {0, 0x1000000, 0x9FC00, false},      // an end below the start: a wrap
      {0, 0x4000000, 0x4000000, true},     // empty
      {1, 0, 0x9FC00, true},               // the first 640 KB
      {1, 0x100000, 0x200000, false},      // not window 1's
      {2, 0x80000000, 0, true},            // 4 to 6 GB, to the top of the view
      {2, 0x7FFFF000, 0x80001000, false},  // below the view
      {3, 0x80000000, 0x80001000, false},  // 6 GB: the firmware kept 16 bytes
      {3, 0x80000010, 0xC0000000, true},
      {32, 0x80000010, 0xC0000000, false},  // no such window
      {-1, 0x100000, 0x200000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(span_in_map(c.window, c.start, c.end), c.ok)
        << "window " << c.window << std::hex << " " << c.start << "-" << c.end;
  }
  // Every segment the builder makes passes.
  for (int w = 0; w < 4; w++) {
    build_segments(w);
    for (int i = 0; i < run.segs; i++) {
      EXPECT_TRUE(span_in_map(w, (uint32_t)v->test_segs[i].start, (uint32_t)v->test_segs[i].end))
          << "window " << w << " segment " << i;
    }
  }
}

TEST_F(Windows, MapPageRewritesTheUpperDirectories) {
  fake::cr0 = kCr0Pe;
  EXPECT_EQ(map_page(0x10), 0);     // low 2 GB: always there
  EXPECT_EQ(map_page(0x90000), 0);  // 2-4 GB: the one-to-one view, paging stays off
  EXPECT_EQ(fake::cr0 & kCr0Pg, 0u);
  EXPECT_EQ(map_page(0x140000), 0);  // slice 2: 4 to 6 GB
  EXPECT_EQ(paged_window, 2u);
  EXPECT_EQ(fake::cr3, (uint32_t)pdp);
  EXPECT_TRUE(fake::cr4 & kCr4Pae);
  EXPECT_TRUE(fake::cr0 & kCr0Pg);
  EXPECT_EQ(pd2[0], 0x000000E3u);
  EXPECT_EQ(pd2[1], 1u);
  EXPECT_EQ(pd3[2 * 511], (1023u << 21) | 0xE3);
  EXPECT_EQ(pd3[2 * 511 + 1], 1u);
  EXPECT_EQ(map_page(0x1F0000), 0);  // slice 3: 6 to 8 GB
  EXPECT_EQ(pd2[0], 0x800000E3u);
  EXPECT_EQ(pd2[1], 1u);
  EXPECT_EQ(pd0[2], 0x002000E3u);  // the low directories never change
  paging_off();
  EXPECT_EQ(fake::cr0 & kCr0Pg, 0u);
  EXPECT_EQ(fake::cr4 & kCr4Pae, 0u);
  EXPECT_EQ(paged_window, 1u);

  EXPECT_EQ(map_page(0x1000000), -1);  // 64 GB and up: no window
  v->has_pae = 0;
  EXPECT_EQ(map_page(0x140000), -1);
}

}  // namespace
