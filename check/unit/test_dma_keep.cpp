// The block kept out of the tested map for the USB controller: where it is
// chosen, and how every map built afterwards leaves it out.
#include <gtest/gtest.h>

#include <vector>

#include "memmap/memmap.h"
#include "state/variables.h"

namespace {

// One map row gathered from two parallel arrays, v->memmap and v->memmap_cut, so a whole map
// compares with a single ==. Pages run from start up to but not including end; a head or tail left
// out of an initializer is zero.
struct Entry {
  uint32_t start, end;
  uint16_t head, tail;
  bool operator==(const Entry&) const = default;
};

// Does no bounds check, so a map may hold at most kMaxMemmap rows. mem_pages counts whole pages
// and ignores the cuts; rsvd_pages starts at zero so that afterwards it shows the kept block
// alone.
void set_map(const std::vector<Entry>& map) {
  v->memmap_count = (int32_t)map.size();
  v->mem_pages = 0;
  v->rsvd_pages = 0;
  for (size_t i = 0; i < map.size(); i++) {
    v->memmap[i] = MemRange{map[i].start, map[i].end};
    v->memmap_cut[i] = MemCut{map[i].head, map[i].tail};
    v->mem_pages += map[i].end - map[i].start;
  }
}

// Reads only the first memmap_count rows, so leftovers above the count never enter a comparison.
std::vector<Entry> map_now() {
  std::vector<Entry> out;
  for (int32_t i = 0; i < v->memmap_count; i++) {
    out.push_back(Entry{v->memmap[i].start_page, v->memmap[i].end_page, v->memmap_cut[i].head,
                        v->memmap_cut[i].tail});
  }
  return out;
}

// These globals outlive a test, and keep_dma returns a block already chosen, so a leftover would
// decide the next case.
void forget() { dma_keep_page = dma_keep_pages = 0; }

TEST(DmaKeep, TakesTheBlockOutOfEveryMap) {
  const struct {
    const char* what;
    std::vector<Entry> map;
    uint32_t page, pages;
    std::vector<Entry> left;
  } kCases[] = {
      {"at an entry's top",
       {{0, 0x9F}, {0x100, 0x4000}},
       0x3F00,
       0x100,
       {{0, 0x9F}, {0x100, 0x3F00}}},
      {"in an entry's middle: split, the cut tail stays with the upper part",
       {{0x100, 0x4000, 0, 0x400}},
       0x2000,
       0x100,
       {{0x100, 0x2000}, {0x2100, 0x4000, 0, 0x400}}},
      {"an entry's start: its head cut goes",
       {{0x2000, 0x4000, 0x800, 0}},
       0x2000,
       0x100,
       {{0x2100, 0x4000}}},
      {"a whole entry: the next moves down",
       {{0, 0x9F}, {0x100, 0x200}, {0x300, 0x400}},
       0x100,
       0x100,
       {{0, 0x9F}, {0x300, 0x400}}},
      {"across two entries",
       {{0x100, 0x180}, {0x180, 0x300}},
       0x140,
       0x100,
       {{0x100, 0x140}, {0x240, 0x300}}},
      {"outside every entry", {{0x100, 0x200}}, 0x800, 0x100, {{0x100, 0x200}}},
  };
  for (const auto& c : kCases) {
    set_map(c.map);
    uint32_t pages = v->mem_pages;
    dma_keep_page = c.page;
    dma_keep_pages = c.pages;
    cut_dma_keep();
    EXPECT_EQ(map_now(), c.left) << c.what;
    uint32_t taken = 0;
    // Summed from the expected rows: the middle split leaves 0x1F00 + 0x1F00 = 0x3E00 of 0x3F00
    // pages.
    for (const Entry& e : c.left) taken += e.end - e.start;
    EXPECT_EQ(v->mem_pages, taken) << c.what;
    EXPECT_LE(v->mem_pages, pages) << c.what;
    // The full block counts as reserved even when it lies outside every entry and mem_pages stays
    // at 0x100.
    EXPECT_EQ(v->rsvd_pages, c.pages) << c.what;
  }
  forget();
}

// A full table: the part above the block has no row and is left out of
// the test, never tested over the block.
TEST(DmaKeep, AFullTableLosesThePartAboveTheBlock) {
  std::vector<Entry> map;
  // Gaps between the rows keep them separate. Row 5 spans 0x5000 to 0x5800, so cutting 0x5200 to
  // 0x5300 from its middle would need one row more than the table has.
  for (uint32_t i = 0; i < (uint32_t)kMaxMemmap; i++)
    map.push_back({i * 0x1000, i * 0x1000 + 0x800});
  set_map(map);
  dma_keep_page = 0x5200;
  dma_keep_pages = 0x100;
  cut_dma_keep();
  EXPECT_EQ(v->memmap_count, kMaxMemmap);
  EXPECT_EQ(v->memmap[5].start_page, 0x5000u);
  EXPECT_EQ(v->memmap[5].end_page, 0x5200u);
  for (int32_t i = 0; i < v->memmap_count; i++) {
    // Overlap test for half-open ranges: an entry may end at 0x5200 or start at 0x5300.
    EXPECT_FALSE(v->memmap[i].end_page > 0x5200 && v->memmap[i].start_page < 0x5300) << i;
  }
  forget();
}

TEST(DmaKeep, ChoosesTheTopOfTheHighestRamBelowTheLimit) {
  const struct {
    const char* what;
    std::vector<Entry> map;
    uint32_t above, below;
    uint32_t page;  // 0: none
  } kCases[] = {
      {"the highest entry's top", {{0, 0x9F}, {0x100, 0x4000}}, 0x800, 0x40000, 0x3F00},
      {"aligned down", {{0x100, 0x4009}}, 0x800, 0x40000, 0x3F00},
      {"the cut last page is not taken", {{0x100, 0x4001, 0, 0x400}}, 0x800, 0x40000, 0x3F00},
      {"below the limit, in the entry reaching past it",
       {{0x100, 0x80000}},
       0x800,
       0x40000,
       0x3FF00},
      {"an entry wholly above the limit is not used",
       {{0x100, 0x4000}, {0x100000, 0x200000}},
       0x800,
       0x40000,
       0x3F00},
      {"never below `above`", {{0x100, 0x8FF}}, 0x800, 0x40000, 0},
      {"an entry too small for the block", {{0x100, 0x8FF}, {0x1000, 0x10F0}}, 0x800, 0x40000, 0},
      {"an empty map", {}, 0x800, 0x40000, 0},
  };
  for (const auto& c : kCases) {
    forget();
    set_map(c.map);
    // Sizes and limits are in pages, the result in bytes. With 16-page alignment, an end of 0x4009
    // gives 0x3F09, rounded down to 0x3F00; an end of 0x8FF gives 0x7F0, below 0x800, hence none.
    uint32_t at = keep_dma(0x100, 16, c.above, c.below);
    EXPECT_EQ(at, c.page * 4096) << c.what;
    EXPECT_EQ(dma_keep_pages, c.page ? 0x100u : 0u) << c.what;
    if (c.page) {
      EXPECT_TRUE(in_dma_keep(c.page * 4096)) << c.what;
      EXPECT_TRUE(in_dma_keep(c.page * 4096 + 0x100 * 4096 - 4)) << c.what;
      EXPECT_FALSE(in_dma_keep(c.page * 4096 + 0x100 * 4096)) << c.what;
      EXPECT_FALSE(in_dma_keep(c.page * 4096 - 4)) << c.what;
    }
  }
  // Chosen once: a later call keeps the block, whatever the map.
  set_map({{0x100, 0x8000}});
  // The last table case chose nothing, so this call still makes a first choice: 0x8000 - 0x100 =
  // 0x7F00.
  EXPECT_EQ(keep_dma(0x100, 16, 0x800, 0x40000), 0x7F00u * 4096);
  set_map({{0x100, 0x9000}});
  // A fresh choice from this larger map would give 0x8F00.
  EXPECT_EQ(keep_dma(0x100, 16, 0x800, 0x40000), 0x7F00u * 4096);
  forget();
}

}  // namespace
