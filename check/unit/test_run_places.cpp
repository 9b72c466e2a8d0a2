// Where the tester runs after a UEFI start: the loader's choice over
// firmware maps that keep low memory (the first megabyte, the first 64 KB,
// all but scattered pages, the SMM build's holes), and the tester's own
// check of the places it is handed, with a new choice where they break the
// rules.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "efi/firmware_map.h"
#include "efi/tester_image.h"
#include "startup/boot_info.h"
#include "startup/run_places.h"

extern uint32_t host_image_start, host_image_size;

namespace {

constexpr uint64_t kWb = kEfiMemoryWb | 0x7;
constexpr uint64_t kMb = 0x100000;
// The image as the build makes it: loaded at 1 MB, 346 KB with its
// zero-initialised area.
constexpr uint32_t kBytes = 0x56790;
constexpr TesterImage kImage = {0x100000, 0x12B000, 0x100000 + kBytes, 0x100C00};
// Right after the load area, page-aligned: the lowest place off it above 1 MB.
constexpr uint32_t kAfterLoad = 0x157000;

struct Range {
  uint32_t type;
  uint64_t start, end;
  uint64_t attr = kWb;
};

constexpr uint32_t kFree = kEfiConventionalMemory, kRsvd = kEfiReservedMemory;

BootInfo convert(const std::vector<Range>& ranges) {
  constexpr uintptr_t kStride = 48;
  std::vector<uint8_t> bytes(ranges.size() * kStride, 0);
  for (size_t i = 0; i < ranges.size(); i++) {
    const Range& r = ranges[i];
    EfiMemoryDescriptor d = {r.type, 0, r.start, 0, (r.end - r.start) / 4096, r.attr};
    memcpy(&bytes[i * kStride], &d, sizeof d);
  }
  static E820Entry work[256];
  BootInfo out{};
  convert_firmware_map({bytes.data(), bytes.size(), kStride}, work, 256, out);
  return out;
}

// RAM from 1 MB to 64 MB behind whatever low memory a case has.
std::vector<Range> with_high(std::vector<Range> low) {
  low.push_back({kFree, kMb, 64 * kMb});
  return low;
}

TEST(RunPlaces, TheLoaderChoosesFromTheFirmwaresMap) {
  struct Case {
    const char* what;
    std::vector<Range> map;
    bool found;
    RunPlaces want;
  } cases[] = {
      {"a firmware that keeps no low memory: the places of a BIOS start",
       with_high({{kEfiBootServicesCode, 0, 0x1000},
                  {kFree, 0x1000, 0x9F000},
                  {kRsvd, 0x9F000, 0xA0000}}),
       true,
       {0x2000, 0x200000, 0x1000}},
      {"the first megabyte kept: no wake-up page, the low copy off the load area",
       with_high({{kRsvd, 0, kMb}}),
       true,
       {kAfterLoad, 0x200000, 0}},
      {"the first 64 KB kept: the low copy above them, the wake-up page past it",
       with_high({{kRsvd, 0, 0x10000}, {kFree, 0x10000, 0x9F000}}),
       true,
       {0x10000, 0x200000, 0x70000}},
      {"scattered free pages below 1 MB: the lowest of them wakes the others",
       with_high({{kRsvd, 0, 0x5000},
                  {kFree, 0x5000, 0x6000},
                  {kRsvd, 0x6000, 0x8E000},
                  {kFree, 0x8E000, 0x8F000},
                  {kRsvd, 0x8F000, kMb}}),
       true,
       {kAfterLoad, 0x200000, 0x5000}},
      {"the SMM build's holes at 192 KB and below 640 KB",
       {{kEfiBootServicesCode, 0, 0x1000},
        {kFree, 0x1000, 0x30000},
        {kRsvd, 0x30000, 0x50000},
        {kFree, 0x50000, 0x9E000},
        {kRsvd, 0x9E000, 0xA0000},
        {kFree, kMb, 0x807000},
        {kEfiAcpiMemoryNvs, 0x807000, 0x808000},
        {kFree, 0x808000, 0x810000},
        {kEfiAcpiMemoryNvs, 0x810000, 0x1710000},
        {kFree, 0x1710000, 0x6000000}},
       true,
       {kAfterLoad, 0x200000, 0x1000}},
      {"2 MB kept: the high copy at the next free place above the low one",
       {{kRsvd, 0, kMb},
        {kFree, kMb, 0x1E0000},
        {kRsvd, 0x1E0000, 0x400000},
        {kFree, 0x400000, 64 * kMb}},
       true,
       {kAfterLoad, 0x400000, 0}},
      {"no room above 1 MB for a high copy: the low memory goes untested",
       {{kFree, 0, 0x9F000}, {kFree, kMb, 0x140000}},
       true,
       {0x2000, 0, 0x1000}},
      {"a page kept inside a free range: the low copy after it",
       with_high({{kFree, 0, 0x9F000}, {kEfiRuntimeServicesData, 0x10000, 0x11000}}),
       true,
       {0x11000, 0x200000, 0x1000}},
      {"free memory only where the image loads", {{kFree, kMb, 0x180000}}, false, {}},
      {"free memory only above 2 GB", {{kFree, 0x80000000, 0x90000000}}, false, {}},
      {"an empty map", {}, false, {}},
  };
  for (const Case& c : cases) {
    BootInfo info = convert(c.map);
    RunPlaces got;
    EXPECT_EQ(tester_run_places(kImage, info, &got), c.found) << c.what;
    EXPECT_EQ(got.low, c.want.low) << c.what;
    EXPECT_EQ(got.high, c.want.high) << c.what;
    EXPECT_EQ(got.wake, c.want.wake) << c.what;
    if (c.found) {
      EXPECT_TRUE(
          run_places_fit(info.map, info.map_count, kBytes, kImage.load_addr, kImage.bss_end, got))
          << c.what;
    }
  }
}

TEST(RunPlaces, TheFirmwaresOwnMemoryIsCountedNotItsDevices) {
  BootInfo info = convert({{kFree, 0, 0x9F000},
                           {kRsvd, 0x9F000, 0xA0000},
                           {kEfiRuntimeServicesCode, 0x1000000, 0x1100000},
                           {kEfiAcpiReclaimMemory, 0x1100000, 0x1110000},
                           {kEfiAcpiMemoryNvs, 0x1110000, 0x1120000},
                           {kEfiUnusableMemory, 0x1200000, 0x1201000},
                           // RAM the runtime services map: kept too.
                           {kEfiBootServicesData, 0x1300000, 0x1301000, kWb | kEfiMemoryRuntime},
                           // PCI configuration space and the flash: devices.
                           {kRsvd, 0xB0000000, 0xC0000000, 1},
                           {kEfiMemoryMappedIo, 0xFFC00000, 0x100000000ull, 1}});
  EXPECT_EQ(info.firmware_kb, 4u + 1024 + 64 + 64 + 4 + 4);
}

// The tester takes the places it is handed only when they keep the rules
// over the map of the same record; else it chooses again from that map.
TEST(RunPlaces, TheTesterChoosesAgainWhereTheHandedPlacesBreakTheRules) {
  static BootInfo record;
  host_image_start = kImage.load_addr;
  host_image_size = kBytes;
  memset(&record, 0, sizeof record);
  record.map_count = 3;
  record.map[0] = {0, 0x30000, kE820Ram};
  record.map[1] = {0x30000, 0x20000, kE820Reserved};
  record.map[2] = {0x50000, 0xC0000000 - 0x50000, kE820Ram};
  const RunPlaces chosen = {0x50000, 0x200000, 0x1000};
  struct Case {
    const char* what;
    RunPlaces handed, taken;
  } cases[] = {
      {"sound places stay as handed", {0x400000, 0x800000, 0x2000}, {0x400000, 0x800000, 0x2000}},
      {"none handed", {0, 0, 0}, chosen},
      {"the low copy over the kept range", {0x2000, 0x200000, 0x1000}, chosen},
      {"the low copy off a page boundary", {0x50010, 0x200000, 0x1000}, chosen},
      {"the low copy over the load area", {0xF0000, 0x400000, 0x1000}, chosen},
      {"the high copy below the low one's end", {0x400000, 0x410000, 0x1000}, chosen},
      {"the high copy below 1 MB", {0x50000, 0xB0000, 0x1000}, chosen},
      {"the high copy past 2 GB", {0x50000, 0x7FFF0000, 0x1000}, chosen},
      {"the wake-up page above 640 KB", {0x50000, 0x200000, 0xA0000}, chosen},
      {"the wake-up page in the kept range", {0x50000, 0x200000, 0x31000}, chosen},
      {"the wake-up page under the low copy", {0x50000, 0x200000, 0x60000}, chosen},
  };
  for (const Case& c : cases) {
    record.places = c.handed;
    take_multiboot(kUefiMagic, (uint32_t)(uintptr_t)&record);
    EXPECT_EQ(boot_info.places.low, c.taken.low) << c.what;
    EXPECT_EQ(boot_info.places.high, c.taken.high) << c.what;
    EXPECT_EQ(boot_info.places.wake, c.taken.wake) << c.what;
    EXPECT_EQ(low_run_addr(), c.taken.low) << c.what;
  }
  // A kept entry whose size would wrap keeps everything from its start.
  record.map[3] = {0x3000000, 0xFFFFFFFFFF000000ull, kE820Reserved};
  record.map_count = 4;
  record.places = {0x50000, 0x3000000, 0x1000};
  take_multiboot(kUefiMagic, (uint32_t)(uintptr_t)&record);
  EXPECT_EQ(boot_info.places.high, chosen.high);
  // A map without any place: the fixed places of a BIOS start.
  record.map_count = 1;
  record.map[0] = {0x30000, 0x20000, kE820Reserved};
  record.places = chosen;
  take_multiboot(kUefiMagic, (uint32_t)(uintptr_t)&record);
  EXPECT_FALSE(run_places_chosen());
  EXPECT_EQ(low_run_addr(), kLowRunAddr);
  host_image_start = 0x2000;
}

}  // namespace
