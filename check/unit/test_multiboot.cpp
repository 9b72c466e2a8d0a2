// A multiboot start: the copy of the loader's information within its room,
// and the loader's memory map checked, compared with the BIOS's and used.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "fakes/fake_hw.h"
#include "memmap/loader_map.h"
#include "memmap_fixture.h"
#include "startup/boot_info.h"
#include "startup/screen_cells.h"

// The BIOS's answer of the case, as the real-mode query would leave it.
static std::vector<E820Entry> bios_answer;
// Counts calls of the stub below, so a test can prove that the BIOS was asked or left alone.
// QueryLoader::SetUp sets it back to 0; without that, counts would add up across cases.
static int bios_queries;
// Stands in for the real-mode query with C linkage, so the code under test links to it. It hands
// over bios_answer and reports success; 0xFC00 is 64512, the same number the loader cases use for
// upper memory.
extern "C" int32_t query_pcbios() {
  bios_queries++;
  set_answer(bios_answer, 0xFC00, 0xFC00);
  return 1;
}

namespace {

constexpr uint32_t kRam = kE820Ram, kRsvd = kE820Reserved;

// A loader's map in its own form: a size field before each descriptor.
struct MapBuilder {
  // The descriptors lie back to back at unaligned offsets, which is why add() goes through memcpy
  // and not through a struct pointer.
  std::vector<uint8_t> bytes;
  // entry_size does not count the 4-byte size field itself, so an entry takes 4 + entry_size
  // bytes: 24 for the plain 20 (8 + 8 + 4). With 24 the last four bytes stay zero from resize.
  // Returning the builder lets entries be chained.
  MapBuilder& add(uint64_t addr, uint64_t size, uint32_t type, uint32_t entry_size = 20) {
    size_t at = bytes.size();
    bytes.resize(at + 4 + entry_size);
    memcpy(&bytes[at], &entry_size, 4);
    // An entry below 20 bytes gets its size field alone. With 8 the vector grows by only 12 bytes,
    // and writing the type at offset 20 would run past its end.
    if (entry_size >= 20) {
      memcpy(&bytes[at + 4], &addr, 8);
      memcpy(&bytes[at + 12], &size, 8);
      memcpy(&bytes[at + 20], &type, 4);
    }
    return *this;
  }
};

// Runs take_multiboot on a freshly built information block. The length 0xFFFFFFFF stands for "the
// real size of the map", so other absurd lengths can still be passed through. Addresses are
// narrowed to 32 bits as the loader would hand them over, so the test's data has to lie below 4
// GB.
void start(uint32_t flags, const std::string* cmdline = nullptr, const MapBuilder* map = nullptr,
           uint32_t length = 0xFFFFFFFF, uint32_t magic = kMultibootMagic) {
  // The fill pattern makes a field that take_multiboot fails to write show up as 0x5A5A5A5A
  // instead of passing as a lucky zero.
  memset(&boot_info, 0x5A, sizeof boot_info);
  static MultibootInfo mbi;
  mbi = {};
  mbi.flags = flags;
  mbi.mem_lower = 639;
  mbi.mem_upper = 64512;
  if (cmdline) mbi.cmdline = (uint32_t)(uintptr_t)cmdline->c_str();
  if (map) {
    mbi.mmap_addr = (uint32_t)(uintptr_t)map->bytes.data();
    mbi.mmap_length = length == 0xFFFFFFFF ? (uint32_t)map->bytes.size() : length;
  }
  take_multiboot(magic, (uint32_t)(uintptr_t)&mbi);
}

// The room of kCmdlineMax includes the closing zero. A line of kCmdlineMax - 1 characters
// therefore fits whole, while one of exactly kCmdlineMax loses its last character and sets
// cmdline_cut.
TEST(TakeMultiboot, CommandLineWithinItsRoom) {
  struct Case {
    size_t length;
    uint32_t kept, cut;
  } cases[] = {{0, 0, 0},
               {10, 10, 0},
               {kCmdlineMax - 1, kCmdlineMax - 1, 0},
               {kCmdlineMax, kCmdlineMax - 1, 1},
               {4096, kCmdlineMax - 1, 1},
               {65536, kCmdlineMax - 1, 1}};
  for (const Case& c : cases) {
    std::string line(c.length, 'x');
    start(kMbInfoCmdline, &line);
    EXPECT_EQ(boot_info.source, (uint32_t)kBootMultiboot);
    EXPECT_EQ(boot_info.cmdline_len, c.kept) << c.length;
    EXPECT_EQ(boot_info.cmdline_cut, c.cut) << c.length;
    // The buffer was filled with 0x5A, so a zero here was written by the copy itself.
    EXPECT_EQ(boot_info.cmdline[c.kept], 0) << c.length;
    EXPECT_EQ(strlen(boot_info.cmdline), c.kept) << c.length;
  }
  // The flag without a line, a line without the flag, and no magic.
  start(kMbInfoCmdline);
  // The flag is set but the address is 0: the result is an empty line, not the text found at
  // address 0.
  EXPECT_EQ(boot_info.cmdline_len, 0u);
  std::string line = "tests=2";
  // The other way round, a valid address without its flag must not be taken up.
  start(0, &line);
  EXPECT_EQ(boot_info.flags, 0u);
  // With a wrong magic the block cannot be believed, so even the flag that is set in it must not
  // reach boot_info.
  start(kMbInfoCmdline, &line, nullptr, 0, 0x12345678);
  EXPECT_EQ(boot_info.source, (uint32_t)kBootBadMagic);
  EXPECT_EQ(boot_info.flags, 0u);
}

// With the UEFI magic the address points to a whole BootInfo instead of a multiboot block. The
// record is copied field by field or whole, but its source and its counts are not taken on trust.
TEST(TakeMultiboot, TheUefiLoadersWholeRecordWithinItsRoom) {
  static BootInfo record;
  memset(&record, 0, sizeof record);
  record.source = 77;  // whatever the loader wrote: the entry says UEFI
  record.flags = kMbInfoMap | kMbInfoMem | kMbInfoCmdline;
  record.map_count = 2;
  record.map[1] = {0x100000, 0x1F00000, kRam};
  record.rsdp = 0x1F77E014;
  record.fb = {0x80000000, 0, 3200, 800, 600, kFbBgrx};
  strcpy(record.cmdline, "BOOTX64.EFI tests=1");
  // The length leaves out the closing zero: 11 for the name, 1 for the space and 7 for the option.
  record.cmdline_len = 19;
  memset(&boot_info, 0x5A, sizeof boot_info);
  take_multiboot(kUefiMagic, (uint32_t)(uintptr_t)&record);
  EXPECT_EQ(boot_info.source, (uint32_t)kBootUefi);
  EXPECT_EQ(boot_info.map_count, 2u);
  EXPECT_EQ(boot_info.map[1].size, 0x1F00000u);
  EXPECT_EQ(boot_info.rsdp, 0x1F77E014u);
  EXPECT_EQ(boot_info.fb.pitch, 3200u);
  EXPECT_EQ(boot_info.fb.format, (uint32_t)kFbBgrx);
  EXPECT_STREQ(boot_info.cmdline, "BOOTX64.EFI tests=1");

  // Counts beyond the room are held to it, and the line ends there.
  record.map_count = 1000;
  record.cmdline_len = 100000;
  // This leaves no zero anywhere in the record's line, so the copy has to set its own end;
  // otherwise the strlen below would run on past the array.
  memset(record.cmdline, 'x', sizeof record.cmdline);
  take_multiboot(kUefiMagic, (uint32_t)(uintptr_t)&record);
  EXPECT_EQ(boot_info.map_count, (uint32_t)kE820Max);
  // Entries dropped for lack of room leave a mark in map_faults, so later code can tell a
  // shortened map from a complete one.
  EXPECT_EQ(boot_info.map_faults, kMapCut);
  EXPECT_EQ(boot_info.cmdline_len, kCmdlineMax - 1);
  EXPECT_EQ(strlen(boot_info.cmdline), kCmdlineMax - 1);
  // The magic without a record is a bad start, not a read of address 0.
  take_multiboot(kUefiMagic, 0);
  EXPECT_EQ(boot_info.source, (uint32_t)kBootBadMagic);
}

// The SMBIOS entry points came later: taken only from a loader whose
// record says it has them, never from what an older one left in its page.
TEST(TakeMultiboot, TheUefiLoadersLaterFieldsOnlyWhereItsRecordHasThem) {
  static BootInfo record;
  const struct {
    uint32_t size;
    uint32_t smbios3_lo;
  } cases[] = {{sizeof(BootInfo), 0x7F8E0000}, {0, 0}, {sizeof(BootInfo) - 4, 0}, {0x5A5A5A5A, 0}};
  for (const auto& c : cases) {
    memset(&record, 0, sizeof record);
    record.size = c.size;
    record.smbios_lo = 0x000F5A00;
    record.smbios3_lo = 0x7F8E0000;
    record.smbios3_hi = 1;
    take_multiboot(kUefiMagic, (uint32_t)(uintptr_t)&record);
    EXPECT_EQ(boot_info.smbios3_lo, c.smbios3_lo) << c.size;
    EXPECT_EQ(boot_info.smbios3_hi, c.smbios3_lo ? 1u : 0u) << c.size;
    EXPECT_EQ(boot_info.smbios_lo, c.smbios3_lo ? 0x000F5A00u : 0u) << c.size;
  }
}

// The walk has to step by each entry's own size plus 4. Here the entries start at 0, 24 and 52; a
// fixed step of 24 would read the third one from the wrong place.
TEST(TakeMultiboot, MapEntriesOfAnySizeUpToTheRoom) {
  MapBuilder m;
  m.add(0, 0x9FC00, kRam).add(0x100000, 0x3F00000, kRam, 24).add(0xFFFC0000, 0x40000, kRsvd);
  start(kMbInfoMap | kMbInfoMem, nullptr, &m);
  ASSERT_EQ(boot_info.map_count, 3u);
  EXPECT_EQ(boot_info.map_faults, 0u);
  EXPECT_EQ(boot_info.map[1].addr, 0x100000u);
  EXPECT_EQ(boot_info.map[1].size, 0x3F00000u);
  EXPECT_EQ(boot_info.map[2].type, kRsvd);
  EXPECT_EQ(boot_info.mem_upper_kb, 64512u);

  // An entry of 20 takes 24 bytes. At length 48 the second entry has 24 bytes left but claims 200,
  // which is a fault. At length 40 only 16 bytes are left, too few for an entry, and the walk ends
  // there without a fault. After the size of 8 the good third entry is not reached, since its
  // position can no longer be relied on.
  struct Case {
    const char* what;
    MapBuilder map;
    uint32_t length, count, faults;
  } cases[] = {
      {"a too small size field stops the walk",
       MapBuilder().add(0, 0x1000, kRam).add(0, 0, 0, 8).add(0, 0x1000, kRam), 0xFFFFFFFF, 1,
       kMapBadEntry},
      {"a size beyond the length", MapBuilder().add(0, 0x1000, kRam).add(0, 0, 0, 200), 48, 1,
       kMapBadEntry},
      {"a length that cuts an entry", MapBuilder().add(0, 0x1000, kRam).add(0, 0x2000, kRam), 40, 1,
       0},
      {"zero length", MapBuilder().add(0, 0x1000, kRam), 0, 0, 0},
  };
  for (Case& c : cases) {
    start(kMbInfoMap, nullptr, &c.map, c.length);
    EXPECT_EQ(boot_info.map_count, c.count) << c.what;
    EXPECT_EQ(boot_info.map_faults, c.faults) << c.what;
  }
  MapBuilder many;
  // One entry more than fits, to reach the limit itself. The ull suffix keeps the product in 64
  // bits.
  for (int i = 0; i < kE820Max + 1; i++) many.add(0x100000ull * i, 0x1000, kRam);
  start(kMbInfoMap, nullptr, &many);
  EXPECT_EQ(boot_info.map_count, (uint32_t)kE820Max);
  EXPECT_EQ(boot_info.map_faults, kMapCut);
  // An absurd length walks no further than the room.
  start(kMbInfoMap, nullptr, &many, 0xFFFFFFF0);
  EXPECT_EQ(boot_info.map_count, (uint32_t)kE820Max);
}

// A vector holds the segment in its upper and the offset in its lower half, and the address is
// segment * 16 + offset. 0x9F000100 gives 0x9F100, above 635 KB (0x9EC00) but below video memory
// at 0xA0000. 0xFFFFFFFF gives 0x10FFEF, past the first megabyte. The last two cases show that a
// good vector does not make up for an impossible base memory size.
TEST(LoaderMap, BiosLooksCallable) {
  struct Case {
    uint32_t vector, base_kb;
    bool callable;
  } cases[] = {
      {0xF000F859, 639, true},   // the BIOS's own handler
      {0x9F000100, 635, true},   // hooked by a resident program below 640 KB
      {0xC0000010, 640, true},   // an adapter ROM's hook
      {0, 639, false},           // an empty vector table
      {0x00000100, 639, false},  // into the table itself
      {0xA0000000, 639, false},  // video memory
      {0xFFFFFFFF, 639, false},  // beyond the first megabyte
      {0xF000F859, 0, false},    // no base memory size
      {0xF000F859, 0xFFFF, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bios_looks_callable(c.vector, c.base_kb), c.callable) << std::hex << c.vector;
}

// Builds a boot record as if the copy had already succeeded: what is not set here stays zero,
// map_faults included. The entries must fit into the map, as no limit is checked.
BootInfo with_map(const std::vector<E820Entry>& entries, uint32_t flags = kMbInfoMap) {
  BootInfo b = {};
  b.source = kBootMultiboot;
  b.flags = flags;
  b.map_count = (uint32_t)entries.size();
  for (size_t i = 0; i < entries.size(); i++) b.map[i] = entries[i];
  return b;
}

// Overlap alone is no reason to refuse a map, but a range that cannot exist is: 0x100000 + ~0
// wraps around to 0xFFFFF. The size limit lies somewhere between 2^40, which passes, and 2^60,
// which does not.
TEST(LoaderMap, UsableOnlyWithSaneRam) {
  struct Case {
    const char* what;
    BootInfo info;
    bool usable;
  } cases[] = {
      {"plain", with_map({{0, 0x9FC00, kRam}, {0x100000, 0x3F00000, kRam}}), true},
      {"overlapping entries are cleaned",
       with_map({{0, 0x9FC00, kRam}, {0x80000, 0x4000000, kRam}}), true},
      {"no entries", with_map({}), false},
      {"entries without the map flag", with_map({{0, 0x9FC00, kRam}}, kMbInfoMem), false},
      {"reserved only", with_map({{0, 0x9FC00, kRsvd}}), false},
      {"an end that wraps", with_map({{0x100000, ~0ull, kRam}}), false},
      {"beyond any physical address", with_map({{0x100000, 1ull << 60, kRam}}), false},
      {"a terabyte is no absurdity", with_map({{0x100000, 1ull << 40, kRam}}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(loader_map_usable(c.info), c.usable) << c.what;
  BootInfo damaged = with_map({{0, 0x9FC00, kRam}});
  // The entries are good by themselves; the fault noted while copying is enough to rule the map
  // out, since entries may be missing from it.
  damaged.map_faults = kMapBadEntry;
  EXPECT_FALSE(loader_map_usable(damaged));
}

// Only RAM counts, whatever its order or division. The split pieces meet at 0x1100000 and end at
// 0x4000000 like the BIOS's single entry, while the shorter map ends at 0x3FFF000, one 4 KB page
// early, and so differs.
TEST(LoaderMap, SameRamAfterCleaning) {
  std::vector<E820Entry> bios = {{0, 0x9FC00, kRam},
                                 {0x9FC00, 0x400, kRsvd},
                                 {0x100000, 0x3F00000, kRam},
                                 {0xFFFC0000, 0x40000, kRsvd}};
  std::vector<E820Entry> split = {
      {0x100000, 0x1000000, kRam}, {0x1100000, 0x2F00000, kRam}, {0, 0x9FC00, kRam}};
  std::vector<E820Entry> shorter = {{0, 0x9FC00, kRam}, {0x100000, 0x3EFF000, kRam}};
  EXPECT_TRUE(same_ram(bios.data(), 4, split.data(), 3));
  EXPECT_FALSE(same_ram(bios.data(), 4, shorter.data(), 2));
  EXPECT_FALSE(same_ram(bios.data(), 4, bios.data(), 1));
}

// Starts from a machine whose BIOS looks callable: a vector into the ROM and 639 KB of base
// memory. Tests call SetUp again between cases, because query_loader leaves its results in global
// state.
class QueryLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_memmap_state();
    bios_queries = 0;
    bios_answer = {{0, 0x9FC00, kRam}, {0x100000, 0x3F00000, kRam}};
    fake::base_memory_kb = 639;
    fake::vectors[0x15] = 0xF000F859;
  }
};

TEST_F(QueryLoader, EveryCaseFillsTheAnswerOrLeavesItToTheBios) {
  std::vector<E820Entry> same = bios_answer;
  std::vector<E820Entry> less = {{0, 0x9FC00, kRam}, {0x100000, 0x1F00000, kRam}};
  struct Case {
    const char* what;
    BootInfo info;
    bool bios;
    int32_t result, check, queries;
    uint32_t e820_count, e801;
    int32_t memsz;
    const char* label;  // the status line's MemMap field, or nullptr: probed
  } cases[] = {
      {"a floppy start", BootInfo{}, true, 0, kMapNoLoader, 0, 0, 0, 1, "e820-Std"},
      {"the same map", with_map(same, kMbInfoMap | kMbInfoMem), true, 1, kMapAgrees, 1, 2, 0xFC00,
       1, "Ldr-Std "},
      {"another map", with_map(less), true, 1, kMapDiffers, 1, 2, 0xFC00, 1, "Ldr-Std "},
      {"an empty map beside the BIOS", with_map({}), true, 1, kMapBiosUsed, 1, 2, 0xFC00, 1,
       "e820-Std"},
      {"a map, no BIOS", with_map(less, kMbInfoMap | kMbInfoMem), false, 1, kMapLoaderOnly, 0, 2,
       64512, 1, "Ldr-Std "},
      {"sizes only, no BIOS", with_map({}, kMbInfoMem), false, 1, kMapLoaderSizes, 0, 0, 64512, 1,
       "Ldr-Size"},
      {"nothing, no BIOS", with_map({}, 0), false, 1, kMapProbed, 0, 0, 0, 3, nullptr},
  };
  for (Case& c : cases) {
    SetUp();
    if (!c.bios) fake::vectors[0x15] = 0;
    boot_info = c.info;
    boot_info.mem_upper_kb = 64512;
    EXPECT_EQ(query_loader(), c.result) << c.what;
    EXPECT_EQ(loader_map_check, c.check) << c.what;
    EXPECT_EQ(bios_queries, c.queries) << c.what;
    EXPECT_EQ(mem_info.e820_count, c.e820_count) << c.what;
    EXPECT_EQ(mem_info.e801_kb, c.e801) << c.what;
    EXPECT_EQ(memsz_mode, c.memsz) << c.what;
    // The map built from it names where it came from, as the note does.
    if (!c.label) continue;
    if (!c.result) query_pcbios();
    firmware = 1;
    mem_size();
    EXPECT_EQ(fake::at(10, 29, 8), c.label) << c.what;
  }
  // After a UEFI start low memory may hold anything, a vector that looks
  // like the BIOS's included: the BIOS is never called.
  SetUp();
  boot_info = with_map(less, kMbInfoMap | kMbInfoMem);
  boot_info.source = kBootUefi;
  EXPECT_EQ(query_loader(), 1);
  EXPECT_EQ(bios_queries, 0);
  EXPECT_EQ(loader_map_check, kMapLoaderOnly);
  EXPECT_EQ(mem_info.e820_count, 2u);
  // The firmware's map, not a BIOS's E820 table, in either sizing mode (on
  // the cells in the image: a UEFI start has no text mode).
  firmware = 1;
  for (int32_t mode : {1, 2}) {
    memsz_mode = mode;
    mem_size();
    std::string field;
    for (int32_t c = 29; c < 37; c++) field += (char)screen_cells()[2 * (80 * 10 + c)];
    EXPECT_EQ(field, mode == 1 ? "Ldr-Std " : "Ldr-All ");
  }
  // The loader's map is the one used where it differs from the BIOS's.
  SetUp();
  boot_info = with_map(less);
  query_loader();
  EXPECT_EQ(mem_info.e820_table[1].size, 0x1F00000u);
}

}  // namespace
