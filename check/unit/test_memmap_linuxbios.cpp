// The LinuxBIOS table reader on crafted tables in a stand-in for the first
// megabyte of memory.
#include <gtest/gtest.h>

#include "lb_table.h"
#include "memmap_fixture.h"

namespace {

class LinuxBios : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_memmap_state();
    memset(&mem_info, 0x5A, sizeof mem_info);
  }
  LowMemory low;
  const std::vector<LbRange> ram = {
      {0, 0xA0000, 1}, {0x100000, 0x7F00000, 1}, {0xF0000, 0x10000, 2}, {0x8000000, 0x1000, 16}};
  LbRecord memory(const std::vector<LbRange>& r) { return {1, memory_body(r)}; }
  bool untouched() {
    const uint8_t* p = (const uint8_t*)&mem_info;
    for (size_t i = 0; i < sizeof mem_info; i++) {
      if (p[i] != 0x5A) return false;
    }
    return true;
  }
};

TEST_F(LinuxBios, ChecksumOnesComplementWithOddStart) {
  alignas(4) uint8_t buf[8] = {0, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};
  const struct {
    uint32_t off, n;
    uint16_t sum;
  } cases[] = {
      {1, 3, (uint16_t)~0x0303},            // odd start: 0x01 alone, then 0x0302
      {0, 4, (uint16_t)~0x0402},            // 0x0100 + 0x0302
      {2, 3, (uint16_t) ~(0x0302 + 0xFF)},  // a final odd byte alone
      {4, 4, 0x0000},                       // 0xFFFF + 0xFFFF folds to 0xFFFF
      {0, 0, 0xFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lb_checksum(buf + c.off, c.n), c.sum) << c.off << "," << c.n;
  }
}

TEST_F(LinuxBios, ValidTableCopiesRangesWithRamAndOtherTypes) {
  low.put_table(0x500, {{0x11, {1, 2, 3, 4}}, memory(ram)});
  ASSERT_EQ(query_linuxbios(), 1);
  ASSERT_EQ(mem_info.e820_count, 4u);
  const E820Entry expect[] = {
      {0, 0xA0000, 1}, {0x100000, 0x7F00000, 1}, {0xF0000, 0x10000, 2}, {0x8000000, 0x1000, 2}};
  for (int i = 0; i < 4; i++) EXPECT_EQ(mem_info.e820_table[i], expect[i]) << i;
}

TEST_F(LinuxBios, TableBelow4KBIsFoundBeforeTheBiosArea) {
  low.put_table(0xF0000, {memory({{0, 0x1000, 1}})});
  low.put_table(0x500, {memory({{0, 0x2000, 1}})});
  ASSERT_EQ(query_linuxbios(), 1);
  EXPECT_EQ(mem_info.e820_table[0].size, 0x2000u);
  memset(low.at(0x500), 0, 64);
  ASSERT_EQ(query_linuxbios(), 1);
  EXPECT_EQ(mem_info.e820_table[0].size, 0x1000u);
}

TEST_F(LinuxBios, DamagedTablesAreNotTaken) {
  const struct {
    const char* what;
    uint32_t off;  // byte of the table to change
    uint8_t value;
    bool reseal;  // checksums recomputed after the change
  } cases[] = {
      {"signature", 1, 'X', true},         {"header size", 4, 28, true},
      {"header checksum", 8, 0x55, false}, {"record area checksum", 24 + 8 + 16, 7, false},
      {"record count", 20, 3, true},       {"record area beyond the table", 14, 0x20, true},
  };
  for (const auto& c : cases) {
    LowMemory fresh;
    fresh.put_table(0xF0000, {memory(ram)});
    ASSERT_NE(fresh.at(0xF0000)[c.off], c.value) << c.what;
    fresh.at(0xF0000)[c.off] = c.value;
    if (c.reseal) fresh.seal(0xF0000);
    EXPECT_EQ(query_linuxbios(), 0) << c.what;
  }
}

TEST_F(LinuxBios, HeaderChecksumCoversItsOwnField) {
  low.put_table(0x500, {memory(ram)});
  EXPECT_EQ(reference_checksum(low.at(0x500), 24), 0);
  EXPECT_EQ(query_linuxbios(), 1);
  // The checksum of the header with the field zeroed is what the field holds;
  // a field holding 0 instead does not pass.
  put32(low.at(0x508), 0);
  EXPECT_EQ(query_linuxbios(), 0);
}

TEST_F(LinuxBios, OnlySixteenByteBoundariesAreLookedAt) {
  low.put_table(0x508, {memory(ram)});
  EXPECT_EQ(query_linuxbios(), 0);
  low.put_table(0x1000, {memory(ram)});  // past the first area
  EXPECT_EQ(query_linuxbios(), 0);
}

TEST_F(LinuxBios, MissingOrEmptyMemoryRecordLeavesTheReportAlone) {
  low.put_table(0x500, {{0x11, {1, 2, 3, 4}}});
  EXPECT_EQ(query_linuxbios(), 1);
  EXPECT_TRUE(untouched());
  low.put_table(0x500, {{0x11, {}}, memory({})});
  EXPECT_EQ(query_linuxbios(), 1);
  EXPECT_TRUE(untouched());
  // A record that cannot even hold its head holds no range.
  low.put_table(0x500, {{0x11, {}}});
  put32(low.at(0x500 + 24), 1);
  put32(low.at(0x500 + 28), 4);
  put32(low.at(0x500 + 12), 8);
  low.seal(0x500);
  EXPECT_EQ(query_linuxbios(), 1);
  EXPECT_TRUE(untouched());
}

TEST_F(LinuxBios, AtMost32RangesAreStored) {
  std::vector<LbRange> many;
  for (uint64_t i = 0; i < 40; i++) many.push_back({i << 20, 1 << 20, 1});
  low.put_table(0x500, {memory(many)});
  ASSERT_EQ(query_linuxbios(), 1);
  EXPECT_EQ(mem_info.e820_count, 32u);
  EXPECT_EQ(mem_info.e820_table[31].addr, 31u << 20);
}

TEST_F(LinuxBios, RecordWalkStopsAtAZeroSize) {
  // A zero-size record ends the count: a table that claims two records
  // behind it does not pass.
  low.put_table(0x500, {{0x11, {}}, memory(ram)});
  put32(low.at(0x500 + 24 + 4), 0);
  low.seal(0x500);
  EXPECT_EQ(query_linuxbios(), 0);
  put32(low.at(0x500 + 20), 0);
  low.seal(0x500);
  EXPECT_EQ(query_linuxbios(), 1);
  EXPECT_TRUE(untouched());
}

TEST_F(LinuxBios, TheMapFollowsTheTable) {
  low.put_table(0x500, {memory(ram)});
  if (query_linuxbios()) firmware = 2;
  mem_size();
  EXPECT_EQ(memmap_now(), (std::vector<MemRange>{{0, 0xA0}, {0x100, 0x8000}}));
  EXPECT_EQ(fake::at(10, 29, 9), "LinuxBIOS");
}

}  // namespace
