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
    set_address_bits(0);                // PAE's own 36 bits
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
  for (int w = 2; w < kMaxWindows; w++) {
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
  for (int w = 0; w < kMaxWindows; w++) {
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

// The 2 MB entries of the view above 4 GB at the processor's own width: the
// address's bits above 32 go to the entry's high word, and no bit at or
// above the width is ever set, which the processor takes for a reserved bit.
TEST(PageTables, LargePageEntriesAtEachWidth) {
  const struct {
    uint64_t phys;
    uint32_t bits;
    uint64_t entry;
  } cases[] = {
      {0x100000000ull, 36, 0x1000000E3ull},          // 4 GB
      {0xFFFE00000ull, 36, 0xFFFE000E3ull},          // the last 2 MB below 64 GB
      {0x1000000000ull, 36, 0},                      // 64 GB: beyond 36 bits
      {0x1000000000ull, 40, 0x10000000E3ull},        // 64 GB at 40 bits
      {0x10400000000ull, 40, 0},                     // 1 TB + 16 GB: beyond 40 bits
      {0xFFFFE00000ull, 40, 0xFFFFE000E3ull},        // the last 2 MB below 1 TB
      {0xFFFFFFFE00000ull, 52, 0xFFFFFFFE000E3ull},  // the top of 52 bits
      {0x10000000000000ull, 52, 0},
      {0x100001000ull, 40, 0},  // off a 2 MB edge
      {0x100000000ull, 53, 0},  // no such width
  };
  for (const auto& c : cases) {
    EXPECT_EQ(large_page_entry(c.phys, c.bits), c.entry)
        << std::hex << c.phys << " at " << std::dec << c.bits << " bits";
  }
}

// How far the windows go: 4 GB without PAE, then the processor's width up to
// the tester's last whole slice of 32-bit page numbers; a pass goes through
// 32 windows (64 GB) at least and up to the top of the map within the reach.
TEST_F(Windows, ReachFollowsTheAddressWidth) {
  const struct {
    int32_t pae;
    uint32_t bits;
    uint32_t map_end;  // pages
    uint32_t reach, limit_top;
    int32_t windows;
  } cases[] = {
      {0, 40, 0x1180000, 0x100000, 0x1000000, 32},               // no PAE: 4 GB, limits to 64 GB
      {1, 0, 0x1180000, 0x1000000, 0x1000000, 32},               // no leaf: 36 bits
      {1, 36, 0x200000, 0x1000000, 0x1000000, 32},               // 8 GB machine
      {1, 40, 0x200000, 0x10000000, 0x10000000, 32},             // 8 GB, 40 bits
      {1, 40, 0x1180000, 0x10000000, 0x10000000, 35},            // 70 GB: slices to 70 GB
      {1, 40, 0x1100001, 0x10000000, 0x10000000, 35},            // a page into the next slice
      {1, 39, 0x20000000, 0x8000000, 0x8000000, 256},            // 2 TB at 39 bits: 512 GB
      {1, 46, 0xFFFFFFFF, 0xFFF80000, 0xFFF80000, kMaxWindows},  // 16 TB
      {1, 60, 0x1180000, 0xFFF80000, 0xFFF80000, 35},            // beyond 52: 52
  };
  for (const auto& c : cases) {
    v->has_pae = c.pae;
    set_address_bits(c.bits);
    map({{0, 0xA0}, {0x100, c.map_end}});
    EXPECT_EQ(reach_pages(), c.reach) << c.pae << " " << c.bits;
    EXPECT_EQ(limit_top_pages(), c.limit_top) << c.pae << " " << c.bits;
    EXPECT_EQ(window_count(), c.windows) << c.pae << " " << c.bits << std::hex << " " << c.map_end;
  }
  EXPECT_EQ(window_at(kMaxWindows - 1).end_page, kTesterTopPages);
  EXPECT_EQ(window_at(kMaxWindows).end_page, 0u);
}

// A 70 GB machine: the slices above 64 GB hold its top 6 GB at 40 bits, and
// nothing at 36, where they would lie beyond the processor's addresses.
TEST_F(Windows, SegmentsAbove64Gb) {
  map({{0, 0xA0}, {0x100, 0xE0000}, {0x100000, 0x1180000}});
  set_address_bits(40);
  build_segments(32);  // 64 to 66 GB
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ(v->test_segs[0].first_page, 0x1000000u);
  EXPECT_EQ((uint32_t)v->test_segs[0].start, 0x80000000u);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0u);
  build_segments(34);  // 68 to 70 GB, the map's end
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ(v->test_segs[0].first_page, 0x1100000u);
  EXPECT_TRUE(span_in_map(34, 0x80000000u, 0));
  build_segments(35);
  EXPECT_EQ(run.segs, 0);
  // Limits of a few megabytes around 65 GB.
  v->lower_limit = 0x1040000;
  v->upper_limit = 0x1040400;
  build_segments(32);
  ASSERT_EQ(run.segs, 1);
  EXPECT_EQ((uint32_t)v->test_segs[0].start, 0xC0000000u);
  EXPECT_EQ((uint32_t)v->test_segs[0].end, 0xC0400000u);
  set_address_bits(36);
  for (int w = 32; w < 35; w++) {
    build_segments(w);
    EXPECT_EQ(run.segs, 0) << "window " << w;
    EXPECT_FALSE(span_in_map(w, 0x80000000u, 0x80001000u)) << "window " << w;
  }
}

TEST_F(Windows, MapPageAboveTheOld64GbEnd) {
  fake::cr0 = kCr0Pe;
  set_address_bits(40);
  EXPECT_EQ(map_page(0x1040000), 0);  // 65 GB: slice 32
  EXPECT_EQ(paged_window, 32u);
  EXPECT_EQ(pd2[0], 0x000000E3u);
  EXPECT_EQ(pd2[1], 16u);
  EXPECT_EQ(pd3[2 * 511], (1023u << 21) | 0xE3);
  EXPECT_EQ(pd3[2 * 511 + 1], 16u);
  EXPECT_EQ(page_of((void*)0xC0000000), 0x1040000u);
  EXPECT_EQ(map_page(0xFFFFFFF), 0);  // the last page below 1 TB
  EXPECT_EQ(pd3[2 * 511 + 1], 0xFFu);
  EXPECT_EQ(pd3[2 * 511], 0xFFE000E3u);
  EXPECT_EQ(map_page(0x10000000), -1);  // 1 TB: beyond 40 bits
  set_address_bits(52);
  EXPECT_EQ(map_page(0xFFF7FFFF), 0);  // the tester's last page
  EXPECT_EQ(paged_window, 0x1FFEu);
  EXPECT_EQ(pd2[1], 0xFFFu);
  EXPECT_EQ(map_page(0xFFF80000), -1);
}

}  // namespace
