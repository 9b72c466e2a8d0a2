// The address tests over real memory.  An address fault is two addresses that
// reach one cell: two views of one shared page, mapped where a broken address
// line would fold one address onto the other.
#include <sys/mman.h>
#include <unistd.h>

#include "check/unit/algorithm_fixture.h"

namespace {

class AddrTest : public AlgorithmTest {
 protected:
  // The page at `alias` becomes a second view of the page at `page`.
  void fold(uint32_t page, uint32_t alias) {
    int fd = memfd_create("cell", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    for (uint32_t a : {page, alias}) {
      void* r = mmap((void*)a, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
      ASSERT_EQ((uint32_t)r, a);
    }
    close(fd);
  }
  void memmap_end(uint32_t page) {
    v->memmap_count = 1;
    v->memmap[0] = {0, page};
  }
  std::vector<uint32_t> ad_err1_bits(uint32_t bad) {
    std::vector<uint32_t> bits;
    for (auto& r : rec::reports) {
      if (r.kind == '1' && r.b == bad) bits.push_back(r.a);
    }
    return bits;
  }
};

// The base near the bottom is the first segment's start rounded up to 128 KB
// (0x20000 for 0x10000); its neighbour over bit 16 folds onto it.  Each
// sweep reports that bit and every higher one that still finds the base
// wrong, skipping bit 17 (set in the base), and then gives up on the base.
TEST_F(AddrTest, AddrTst1FindsAFoldedAddressLine) {
  segment(0x10000, 0x400);  // to 4 MB + 0x10000
  memmap_end(0x410);
  fold(0x20000, 0x30000);
  addr_tst1(ctx);
  std::vector<uint32_t> want = {0x10000, 0x40000, 0x80000, 0x100000, 0x200000};
  EXPECT_EQ(ad_err1_bits(0xFFFFFFFF), want);  // sweep 0: base 0, neighbours ~0
  EXPECT_EQ(ad_err1_bits(0x00000000), want);  // sweep 1
  ASSERT_EQ(rec::reports.size(), 10u);
  EXPECT_EQ(rec::reports[0], (Report{'1', 0x20000, 0x10000, 0xFFFFFFFF, 0}));
  EXPECT_EQ(rec::ticks, 4);
}

// A neighbour that is the segment's very last word is walked too: the
// segment ends 4 bytes past it, inside its page.
TEST_F(AddrTest, AddrTst1ReachesANeighbourInTheLastWord) {
  segment(0x400000, 1, false, 0x1000 - 0x804);
  memmap_end(0x401);
  addr_tst1(ctx);
  EXPECT_EQ(word(0x400800), 0u);  // the complement of the second sweep's base value
  EXPECT_EQ(word(0x400804), 0x5A5A5A5Au);  // past the end
  EXPECT_TRUE(rec::reports.empty());
}

TEST_F(AddrTest, AddrTst1BaseOnAnAlignedStart) {
  segment(0x400000, 0x100);
  memmap_end(0x500);
  fold(0x400000, 0x400000 | 0x40000);
  addr_tst1(ctx);
  // Found by both stages: the start is a per-segment base as well.
  EXPECT_EQ(ad_err1_bits(0xFFFFFFFF), (std::vector<uint32_t>{0x40000, 0x80000, 0x40000, 0x80000}));
}

// With the memory map ending at or below 8 MB the bases of the per-segment
// stage lie 256 KB apart, above that 1 MB apart.  A base ends the test
// holding ~0 (the second sweep's value), a neighbour 0.
TEST_F(AddrTest, AddrTst1SegmentStride) {
  struct {
    uint32_t end_page;
    uint32_t at_0x540000;
  } cases[] = {{0x800, 0xFFFFFFFF}, {0x801, 0x00000000}};
  for (auto& c : cases) {
    SetUp();
    segment(0x400000, 0x200);
    memmap_end(c.end_page);
    addr_tst1(ctx);
    EXPECT_EQ(word(0x540000), c.at_0x540000) << std::hex << c.end_page;
    EXPECT_EQ(word(0x500000), 0xFFFFFFFFu);
    EXPECT_TRUE(rec::reports.empty());
    EXPECT_EQ(rec::ticks, 4);
    TearDown();
    maps_.clear();
  }
}

// The walk writes only inside the window's segments: the gap between two
// segments (a firmware range, say) keeps what it held.
TEST_F(AddrTest, AddrTst1LeavesMemoryOutsideTheSegmentsAlone) {
  map(0x400000, 0x200000);
  segment(0x400000, 0x40, true);
  segment(0x500000, 0x100, true);
  memmap_end(0x600);
  addr_tst1(ctx);
  for (uint32_t a = end(0) + 0x100; a < start(1); a += 4) {
    ASSERT_EQ(word(a), 0x5A5A5A5Au) << std::hex << a;
  }
  EXPECT_EQ(word(0x500000), 0xFFFFFFFFu);  // a base of the second segment
  EXPECT_TRUE(rec::reports.empty());
}

TEST_F(AddrTest, AddrTst1BailAfterTheFirstSweep) {
  segment(0x400000, 0x100);
  rec::on_tick = [](int32_t) { run.test.bail = 1; };
  addr_tst1(ctx);
  EXPECT_EQ(rec::ticks, 1);
}

TEST_F(AddrTest, AddrTst2OwnAddresses) {
  segment(0x100000, 0x2101, false);
  uint32_t victim = 0x100000 + 0x2000000 + 0x40;
  rec::on_tick = [&](int32_t t) {
    if (t == 2) word(victim) ^= 0x100;
  };
  addr_tst2(ctx);
  EXPECT_EQ(word(0x100000), 0x100000u);
  ASSERT_EQ(rec::reports.size(), 1u);
  EXPECT_EQ(rec::reports[0], (Report{'2', victim, victim ^ 0x100, 0, 0}));
  EXPECT_EQ(rec::ticks, 4);
  word(victim) = victim;
  expect_words([&](int, uint32_t k, uint32_t x) { return x == 0x100000 + 4 * k; });
}

}  // namespace
