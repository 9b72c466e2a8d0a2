// The firmware's memory map as the UEFI loader hands it to the tester:
// every firmware type, attributes, unsorted and touching ranges, a map
// larger than the tester's table.
#include <gtest/gtest.h>

#include <vector>

#include "efi/firmware_map.h"

namespace {

constexpr uint64_t kWb = kEfiMemoryWb | 0x7;  // UC, WC, WT and WB, as firmware lists RAM
constexpr uint64_t kPage = 4096;
constexpr uint32_t kRam = kE820Ram, kRsvd = kE820Reserved;

struct Range {
  uint32_t type;
  uint64_t start, pages, attr;
};

// Descriptors as the firmware lays them out, with a stride longer than the
// structure (firmware may append fields), filled with junk between.
struct Map {
  static constexpr uintptr_t kStride = 48;
  std::vector<uint8_t> bytes;
  explicit Map(const std::vector<Range>& ranges) {
    bytes.assign(ranges.size() * kStride, 0xA5);
    for (size_t i = 0; i < ranges.size(); i++) {
      EfiMemoryDescriptor d = {ranges[i].type, 0, ranges[i].start, 0, ranges[i].pages,
                               ranges[i].attr};
      memcpy(&bytes[i * kStride], &d, sizeof d);
    }
  }
  FirmwareMap view() const { return {bytes.data(), bytes.size(), kStride}; }
};

struct Entry {
  uint64_t addr, size;
  uint32_t type;
  bool operator==(const Entry&) const = default;
};

BootInfo convert(const std::vector<Range>& ranges, uint32_t work_max = 256) {
  Map map(ranges);
  std::vector<E820Entry> work(work_max);
  BootInfo out{};
  convert_firmware_map(map.view(), work.data(), work_max, out);
  return out;
}

std::vector<Entry> entries(const BootInfo& b) {
  std::vector<Entry> v;
  for (uint32_t i = 0; i < b.map_count; i++)
    v.push_back({b.map[i].addr, b.map[i].size, b.map[i].type});
  return v;
}

TEST(FirmwareMap, EachFirmwareTypeAndAttribute) {
  struct Case {
    uint32_t type;
    uint64_t attr;
    uint32_t e820;
  } cases[] = {
      {kEfiReservedMemory, kWb, kRsvd},
      {kEfiLoaderCode, kWb, kRam},
      {kEfiLoaderData, kWb, kRam},
      {kEfiBootServicesCode, kWb, kRam},
      {kEfiBootServicesData, kWb, kRam},
      {kEfiRuntimeServicesCode, kWb | kEfiMemoryRuntime, kRsvd},
      {kEfiRuntimeServicesData, kWb | kEfiMemoryRuntime, kRsvd},
      {kEfiConventionalMemory, kWb, kRam},
      {kEfiUnusableMemory, kWb, 5},
      {kEfiAcpiReclaimMemory, kWb, kRsvd},  // the tables stay for the processors' start
      {kEfiAcpiMemoryNvs, kWb, kE820Nvs},
      {kEfiMemoryMappedIo, 1, kRsvd},
      {kEfiMemoryMappedIoPortSpace, 1, kRsvd},
      {kEfiPalCode, kWb, kRsvd},
      {kEfiPersistentMemory, kWb, 7},
      {kEfiUnacceptedMemory, kWb, kRsvd},
      {16, kWb, kRsvd},           // a type from a later firmware
      {0x80000000u, kWb, kRsvd},  // a vendor's own type
      // Free memory that is not write-back, kept for one purpose or for the
      // runtime services is left alone; firmware that gives no attributes
      // at all still means RAM.
      {kEfiConventionalMemory, 1, kRsvd},
      {kEfiConventionalMemory, kWb | kEfiMemorySp, kRsvd},
      {kEfiBootServicesData, kWb | kEfiMemoryRuntime, kRsvd},
      {kEfiConventionalMemory, 0, kRam},
  };
  for (const Case& c : cases) {
    BootInfo b = convert({{c.type, 0x100000, 16, c.attr}});
    ASSERT_EQ(b.map_count, 1u) << c.type;
    EXPECT_EQ(b.map[0].type, c.e820) << "type " << c.type << " attr " << c.attr;
  }
}

TEST(FirmwareMap, SortedJoinedAndSized) {
  // A map as OVMF gives it at 512 MB, shuffled, with the usable kinds
  // split into many touching pieces, an empty descriptor and one that would
  // run past 2^64.
  BootInfo b = convert({
      {kEfiBootServicesData, 0x1000000, 0x100, kWb},
      {kEfiConventionalMemory, 0x100000, 0x600, kWb},
      {kEfiLoaderCode, 0x800000, 0x800, kWb},
      {kEfiBootServicesCode, 0, 1, kWb},
      {kEfiConventionalMemory, 0x1000, 0x9F, kWb},
      {kEfiAcpiMemoryNvs, 0x800000 - 0x1000 * 0x100, 0x100, kWb},
      {kEfiConventionalMemory, 0x1100000, 0x1EE00, kWb},
      {kEfiRuntimeServicesData, 0x20000000 - 0x100000, 0x100, kWb | kEfiMemoryRuntime},
      {kEfiConventionalMemory, 0x30000000, 0, kWb},
      {kEfiConventionalMemory, 0xFFFFFFFFFFFFF000ull, 2, kWb},
      {kEfiMemoryMappedIo, 0xFFC00000, 0x400, 1},
  });
  std::vector<Entry> want = {
      {0, 0xA0000, kRam},
      {0x100000, 0x600000, kRam},
      {0x700000, 0x100000, kE820Nvs},
      {0x800000, 0x20000000 - 0x100000 - 0x800000, kRam},
      {0x20000000 - 0x100000, 0x100000, kRsvd},
      {0xFFC00000, 0x400000, kRsvd},
  };
  EXPECT_EQ(entries(b), want);
  EXPECT_EQ(b.map_faults, 0u);
  EXPECT_EQ(b.flags, kMbInfoMem | kMbInfoMap);
  EXPECT_EQ(b.mem_lower_kb, 640u);
  EXPECT_EQ(b.mem_upper_kb, 0x600000u / 1024);  // up to the NVS range at 7 MB
}

// n ranges of one page each at 2-page steps, alternately RAM of growing
// size and reserved: nothing touches, nothing joins.
std::vector<Range> comb(int n) {
  std::vector<Range> v;
  for (int i = 0; i < n; i++) {
    bool ram = i % 2 == 0;
    v.push_back({ram ? kEfiConventionalMemory : kEfiReservedMemory, (uint64_t)i * 0x1000000,
                 ram ? 1u + i : 1u, kWb});
  }
  return v;
}

TEST(FirmwareMap, LargerThanTheTableKeepsTheLargestRam) {
  struct Case {
    int ranges;
    uint32_t work_max, faults, ram_kept;
  } cases[] = {
      {kE820Max, 256, 0, kE820Max / 2},
      {kE820Max + 1, 256, kMapCut, kE820Max / 2 + 1},  // a reserved range goes
      {2 * kE820Max, 256, kMapCut, kE820Max},          // every reserved range goes
      {2 * kE820Max + 2, 256, kMapCut | kMapRamDropped, kE820Max},
      {80, 50, kMapCut | kMapRamDropped, 25},  // 30 beyond the sorting room
  };
  for (const Case& c : cases) {
    BootInfo b = convert(comb(c.ranges), c.work_max);
    EXPECT_EQ(b.map_faults, c.faults) << c.ranges;
    ASSERT_LE(b.map_count, (uint32_t)kE820Max) << c.ranges;
    uint32_t ram = 0;
    uint64_t smallest = ~0ull;
    for (uint32_t i = 0; i < b.map_count; i++) {
      if (i > 0) EXPECT_LT(b.map[i - 1].addr, b.map[i].addr) << c.ranges;
      if (b.map[i].type != kRam) continue;
      ram++;
      if (b.map[i].size < smallest) smallest = b.map[i].size;
    }
    EXPECT_EQ(ram, c.ram_kept) << c.ranges;
    // Kept: the largest RAM ranges the table and the sorting room held.
    if (c.faults & kMapRamDropped && c.work_max == 256)
      EXPECT_EQ(smallest, (uint64_t)(c.ranges - 2 * kE820Max + 1) * kPage) << c.ranges;
  }
}

}  // namespace
