// The memory map from the firmware's answer: the E820 cleaning, the builds
// from E820, E801/E88 and LinuxBIOS, the copy kept across sizings, the sort
// and the address limits.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "memmap_fixture.h"

namespace {

constexpr uint64_t MB = 1 << 20;
constexpr uint64_t GB = 1ull << 30;

class Memmap : public ::testing::Test {
 protected:
  // Tests that run several cases in one body also call reset_memmap_state themselves, because
  // mem_size keeps the first firmware answer it gets and would build every later case from it.
  void SetUp() override { reset_memmap_state(); }
};

// One cleaning case: `in` is the raw table in firmware order and `all` goes to clean_e820 as its
// last argument. An empty `out` means the whole table is refused, so the call must return 0
// entries.
struct CleanCase {
  const char* what;
  int32_t all;
  std::vector<E820Entry> in;
  std::vector<E820Entry> out;
};

// In the first case, 0x80000 + 0x10000 puts the end of the reserved hole at 0x90000, so the usable
// rest up to 1 MB is 0x70000 long.
TEST_F(Memmap, CleaningResolvesOverlapsMergesAndDropsEmptyRanges) {
  const CleanCase cases[] = {
      {"reserved inside usable: higher type wins, usable on both sides",
       0,
       {{0, MB, 1}, {0x80000, 0x10000, 2}},
       {{0, 0x80000, 1}, {0x80000, 0x10000, 2}, {0x90000, 0x70000, 1}}},
      {"adjacent usable ranges merge", 0, {{MB, MB, 1}, {2 * MB, 2 * MB, 1}}, {{MB, 3 * MB, 1}}},
      {"overlapping usable ranges merge",
       0,
       {{MB, 3 * MB, 1}, {2 * MB, 4 * MB, 1}},
       {{MB, 5 * MB, 1}}},
      {"zero length changes nothing",
       0,
       {{0, MB, 1}, {0x80000, 0, 2}, {0x40000, 0, 1}},
       {{0, MB, 1}}},
      {"an end that wraps fails the table",
       0,
       {{0, MB, 1}, {0xFFFFFFFFFFFFF000ull, 0x2000, 1}},
       {}},
      {"unsorted: the high range listed first",
       0,
       {{4 * GB, GB, 1}, {MB, 63 * MB, 1}, {0, 0x9FC00, 1}},
       {{0, 0x9FC00, 1}, {MB, 63 * MB, 1}, {4 * GB, GB, 1}}},
      {"standard: ACPI data is RAM, NVS stays",
       0,
       {{MB, MB, 1}, {2 * MB, 0x10000, 3}, {2 * MB + 0x10000, 0x10000, 4}},
       {{MB, MB + 0x10000, 1}, {2 * MB + 0x10000, 0x10000, 4}}},
      {"all: ACPI, NVS and low reserved become RAM, the device window stays",
       1,
       {{MB, MB, 1},
        {2 * MB, 0x10000, 3},
        {2 * MB + 0x10000, 0x10000, 4},
        {0xFF000000, 0x1000, 2},
        {0xFFFC0000, 0x40000, 2}},
       {{MB, MB + 0x20000, 1}, {0xFF000000, 0x1000, 1}, {0xFFFC0000, 0x40000, 2}}},
      {"NVS over reserved: the higher number wins",
       0,
       {{MB, 2 * MB, 2}, {MB + 0x1000, 0x1000, 4}},
       {{MB, 0x1000, 2}, {MB + 0x1000, 0x1000, 4}, {MB + 0x2000, 2 * MB - 0x2000, 2}}},
      {"unknown types are kept as the BIOS gave them",
       0,
       {{0, MB, 1}, {MB, MB, 12}},
       {{0, MB, 1}, {MB, MB, 12}}},
  };
  for (const CleanCase& c : cases) {
    E820Entry out[kE820Max + 1];
    // The fill pattern makes an entry that is counted but never written show up as garbage in the
    // comparison, rather than as a plausible zero.
    memset(out, 0xA5, sizeof out);
    int32_t n = clean_e820(c.in.data(), (int32_t)c.in.size(), out, c.all);
    EXPECT_EQ(std::vector<E820Entry>(out, out + n), c.out) << c.what;
  }
}

TEST_F(Memmap, CleaningStopsAt32Entries) {
  // One big range with 31 holes gives 63 pieces; 32 are kept.
  std::vector<E820Entry> in = {{0, GB, 1}};
  // The holes sit on the odd megabytes, so piece k starts at k MB and even pieces are usable. The
  // last piece kept, out[31], is therefore the hole made by i = 15.
  for (uint64_t i = 0; i < 31; i++) in.push_back({(2 * i + 1) * MB, MB, 2});
  E820Entry out[kE820Max + 1];
  memset(out, 0xA5, sizeof out);
  EXPECT_EQ(clean_e820(in.data(), (int32_t)in.size(), out, 0), 32);
  EXPECT_EQ(out[0], (E820Entry{0, MB, 1}));
  EXPECT_EQ(out[31], (E820Entry{31 * MB, MB, 2}));
  // The entry just past kE820Max is spare room: its fill bytes must survive, or the cleaning wrote
  // beyond the limit before it stopped.
  const uint8_t* guard = (const uint8_t*)&out[kE820Max];
  for (size_t i = 0; i < sizeof(E820Entry); i++) EXPECT_EQ(guard[i], 0xA5);
  // The firmware copy itself is never changed by the cleaning.
  EXPECT_EQ(in[1].type, 2u);
}

// One sizing case. The e801 and e88 answers are in KB, while the map and the counts are in 4 KB
// pages with an exclusive end: 15360 KB gives 3840 pages from page 0x100. The map and mem_pages
// can disagree, since a partly usable page is listed but not counted.
struct BuildCase {
  const char* what;
  int32_t mode;
  std::vector<E820Entry> table;
  uint32_t e801, e88;
  std::vector<MemRange> map;
  uint32_t mem_pages, rsvd_pages;
  const char* label;
};

// What the pc machine's BIOS reports for 64 MB.
const std::vector<E820Entry> kPc64 = {{0, 0x9FC00, 1},         {0x9FC00, 0x400, 2},
                                      {0xF0000, 0x10000, 2},   {MB, 0x3EE0000, 1},
                                      {0x3FE0000, 0x20000, 2}, {0xFFFC0000, 0x40000, 2}};

// In the first case low memory ends at 0x9FC00, inside page 0x9F, so the map says 0xA0 but only
// 0x9F pages count. The reserved total is 16 pages at 0xF0000 plus 32 at 0x3FE0000; the 1 KB piece
// at 0x9FC00 has no whole page and adds nothing.
TEST_F(Memmap, BuildsFromTheFirmwareAnswer) {
  const BuildCase cases[] = {
      {"pc 64 MB, standard: 639 KB spans 160 pages, the BIOS ROM window is not counted",
       1,
       kPc64,
       0,
       0,
       {{0, 0xA0}, {0x100, 0x3FE0}},
       0x9F + 0x3EE0,
       16 + 32,
       "e820-Std"},
      {"pc 64 MB, all ranges: the low reserved ranges join the RAM, 640 KB - 1 MB is cut out",
       2,
       kPc64,
       0,
       0,
       {{0, 0xA0}, {0x100, 0x4000}},
       0xA0 + 0x3F00,
       0,
       "e820-All"},
      {"all ranges: reserved 0xE0000 - 1 MB merged with the RAM above starts at 1 MB",
       2,
       {{0xE0000, 0x20000, 2}, {MB, 15 * MB, 1}},
       0,
       0,
       {{0x100, 0x1000}},
       0xF00,
       0,
       "e820-All"},
      {"RAM reaching into the adapter area ends at 640 KB",
       1,
       {{0, 0xB0000, 1}},
       0,
       0,
       {{0, 0xA0}},
       0xA0,
       0,
       "e820-Std"},
      {"RAM only inside the adapter area is dropped",
       1,
       {{0xC0000, 0x10000, 1}, {MB, MB, 1}},
       0,
       0,
       {{0x100, 0x200}},
       0x100,
       0,
       "e820-Std"},
      {"a usable range without a whole page is kept, and counts no page",
       1,
       {{0x1800, 0x100, 1}, {MB, MB, 1}},
       0,
       0,
       {{1, 2}, {0x100, 0x200}},
       0x100,
       0,
       "e820-Std"},
      {"RAM above 4 GB and an NVS range counted as reserved",
       1,
       {{MB, 3 * GB - MB, 1}, {3 * GB, 0x4000, 4}, {4 * GB, 2 * GB, 1}},
       0,
       0,
       {{0x100, 0xC0000}, {0x100000, 0x180000}},
       0xC0000 - 0x100 + 0x80000,
       4,
       "e820-Std"},
      {"no E820: E801",
       1,
       {},
       15360,
       1024,
       {{0, 0xA0}, {0x100, 0x100 + 3840}},
       3840 + 0xA0,
       0,
       "e801-Std"},
      {"no E820, E801 0: E88",
       1,
       {},
       0,
       15360,
       {{0, 0xA0}, {0x100, 4096}},
       3840 + 0xA0,
       0,
       "e88-Std "},
      {"nothing at all: 640 KB", 1, {}, 0, 0, {{0, 0xA0}, {0x100, 0x100}}, 0xA0, 0, "e801-Std"},
      {"a wrapping E820 entry falls back to E801",
       1,
       {{MB, MB, 1}, {0xFFFFFFFFFFFFF000ull, 0x2000, 1}},
       2048,
       0,
       {{0, 0xA0}, {0x100, 0x300}},
       512 + 0xA0,
       0,
       "e801-Std"},
  };
  for (const BuildCase& c : cases) {
    reset_memmap_state();
    // Pages above 4 GB are left out of range_pages without PAE, and the case with RAM from 4 to 6
    // GB would then fail the comparison with mem_pages below.
    v->has_pae = 1;
    firmware = 1;
    memsz_mode = c.mode;
    set_answer(c.table, c.e801, c.e88);
    mem_size();
    EXPECT_EQ(memmap_now(), c.map) << c.what;
    EXPECT_EQ(v->mem_pages, c.mem_pages) << c.what;
    EXPECT_EQ(v->rsvd_pages, c.rsvd_pages) << c.what;
    EXPECT_EQ(fake::at(10, 29, strlen(c.label)), c.label) << c.what;
    EXPECT_EQ(v->lower_limit, 0u);
    // The upper limit comes from the last range even when that range is empty: with no answer at
    // all the map ends in {0x100, 0x100} and the limit is 0x100.
    EXPECT_EQ(v->upper_limit, c.map.back().end_page) << c.what;
    EXPECT_EQ(v->range_pages, v->mem_pages) << c.what;
  }
}

// A cut records, in bytes, how much of a range's first and last page is not usable, so the map can
// round outwards to whole pages without claiming memory that is not RAM.
TEST_F(Memmap, RangesOffPageBoundariesKeepEveryUsableWord) {
  firmware = 1;
  // 639 KB of low memory; RAM from 1 MB + 0x123 to 2 MB - 6 in odd bytes.
  set_answer({{MB + 0x123, MB - 0x129, 1}, {0, 0x9FC00, 1}});
  mem_size();
  EXPECT_EQ(memmap_now(), (std::vector<MemRange>{{0, 0xA0}, {0x100, 0x200}}));
  EXPECT_EQ(v->memmap_cut[0].head, 0);
  EXPECT_EQ(v->memmap_cut[0].tail, 0x400);  // the extended BIOS data area from 0x9FC00
  // The start offset 0x123 rounds up to the next multiple of 4. The end, 0x1FFFFA, rounds down to
  // 0x1FFFF8, which leaves 8 bytes of the last page unused.
  EXPECT_EQ(v->memmap_cut[1].head, 0x124);  // whole words only
  EXPECT_EQ(v->memmap_cut[1].tail, 8);
  // Each range counts its usable bytes divided by 4096 and rounded down, not its aligned pages:
  // the second range has about 0xFFED4 bytes, which gives 0xFF.
  EXPECT_EQ(v->mem_pages, 0x9Fu + 0xFF);
  // A later sizing from a map on page boundaries leaves no cut behind.
  reset_memmap_state();
  // Planted leftovers: the map built next is page aligned, so both fields must be overwritten with
  // 0 and not merely left alone.
  v->memmap_cut[0] = {0x10, 0x20};
  firmware = 1;
  set_answer({{0, 0xA0000, 1}});
  mem_size();
  EXPECT_EQ(v->memmap_cut[0].tail, 0);
  EXPECT_EQ(v->memmap_cut[0].head, 0);
}

TEST_F(Memmap, ReservedMemoryIsShownAtItsColumn) {
  firmware = 1;
  set_answer(kPc64);
  mem_size();
  // 16 + 32 reserved pages of 4 KB make 192 KB, right-aligned in five columns.
  EXPECT_EQ(fake::at(10, 22, 5), " 192K");
}

TEST_F(Memmap, FirstAnswerIsKeptForLaterSizings) {
  firmware = 1;
  set_answer(kPc64);
  mem_size();
  std::vector<MemRange> first = memmap_now();
  // A later query (or a stale record) does not replace the copy.
  set_answer({{0, 0x9FC00, 1}}, 9999, 9999);
  // Going to the all-ranges mode and back rebuilds the map twice from the kept copy. If the first
  // rebuild altered that copy, for instance by turning reserved entries into RAM, the standard map
  // would no longer match.
  memsz_mode = 2;
  mem_size();
  memsz_mode = 1;
  mem_size();
  EXPECT_EQ(memmap_now(), first);
  EXPECT_EQ(e820_nr, (int32_t)kPc64.size());
}

TEST_F(Memmap, LinuxBiosMapTakesRamOnly) {
  firmware = 2;
  memsz_mode = 2;  // the all-ranges flag means nothing here
  set_answer({{4 * GB, GB, 1}, {0xF0000, 0x10000, 2}, {0, 0xA0000, 1}, {MB, 0x1800, 1}});
  mem_size();
  EXPECT_EQ(memmap_now(), (std::vector<MemRange>{{0, 0xA0}, {0x100, 0x102}, {0x100000, 0x140000}}));
  // The range of 0x1800 bytes at 1 MB fills one page and half of the next, so 0x800 bytes are cut.
  // It is listed last but sorts to index 1, and its cut has to move with it.
  EXPECT_EQ(v->memmap_cut[1].tail, 0x800);  // sorted along with its entry
  EXPECT_EQ(v->mem_pages, 0xA0u + 1 + 0x40000);
  EXPECT_EQ(v->rsvd_pages, 0u);
  EXPECT_EQ(fake::at(10, 29, 9), "LinuxBIOS");
}

// An empty answer must not be kept as the first one, or the second mem_size would still see no
// memory.
TEST_F(Memmap, EmptyLinuxBiosAnswerGivesEmptyMapAndIsAskedAgain) {
  firmware = 2;
  mem_size();
  EXPECT_EQ(v->memmap_count, 0);
  EXPECT_EQ(v->upper_limit, 0u);
  EXPECT_EQ(v->range_pages, 0u);
  set_answer({{0, 0xA0000, 1}});
  mem_size();
  EXPECT_EQ(memmap_now(), (std::vector<MemRange>{{0, 0xA0}}));
}

// An answer is waiting in both halves of this test, so an unchanged map shows that mem_size did
// not use it.
TEST_F(Memmap, NoFirmwareOrUnknownModeLeavesTheMap) {
  v->memmap[0] = {0x100, 0x200};
  v->memmap_count = 1;
  set_answer(kPc64);
  mem_size();  // firmware 0: nothing answered yet
  EXPECT_EQ(memmap_now(), (std::vector<MemRange>{{0x100, 0x200}}));
  firmware = 1;
  memsz_mode = 7;
  mem_size();
  EXPECT_EQ(memmap_now(), (std::vector<MemRange>{{0x100, 0x200}}));
  EXPECT_EQ(fake::at(10, 29, 8), std::string(8, ' '));
}

// Only the start page orders the entries. {5, 9} is listed after {5, 6} and ends up before it, so
// the sort is not stable. The entry past memmap_count is a sentinel that must stay put.
TEST_F(Memmap, SortPutsEqualStartsBeforeEarlierOnesAndStaysInTheTable) {
  const MemRange in[] = {{5, 6}, {1, 2}, {0x100000, 0x140000}, {5, 9}, {0, 0xA0}};
  for (int i = 0; i < 5; i++) v->memmap[i] = in[i];
  v->memmap[5] = {0xDEAD, 0xBEEF};
  v->memmap_count = 5;
  sort_memmap();
  EXPECT_EQ(memmap_now(),
            (std::vector<MemRange>{{0, 0xA0}, {1, 2}, {5, 9}, {5, 6}, {0x100000, 0x140000}}));
  EXPECT_EQ(v->memmap[5], (MemRange{0xDEAD, 0xBEEF}));
}

// Limits are page numbers and the upper one is exclusive: from 0x4000 to 0x100001 only page
// 0x100000 is left. Limits in the wrong order give 0 and must not wrap around.
TEST_F(Memmap, RangePagesFollowTheLimits) {
  v->memmap[0] = {0, 0xA0};
  v->memmap_cut[0] = {0, 0x400};  // 639 KB
  v->memmap[1] = {0x100, 0x4000};
  v->memmap[2] = {0x100000, 0x140000};
  v->memmap_count = 3;
  const struct {
    uint32_t lower, upper, pages;
    int32_t pae;
  } cases[] = {
      {0, 0x140000, 0x9F + 0x3F00 + 0x40000, 1},
      {0x50, 0x200, 0x4F + 0x100, 1},
      {0x50, 0x9F, 0x4F, 1},  // the limit cuts before the partial page
      {0xA0, 0x100, 0, 1},
      {0x4000, 0x100001, 1, 1},
      {0x200, 0x100, 0, 1},
      // Without PAE nothing above 4 GB can be tested, nor counted.
      {0, 0x140000, 0x9F + 0x3F00, 0},
      {0x4000, 0x100001, 0, 0},
  };
  for (const auto& c : cases) {
    v->lower_limit = c.lower;
    v->upper_limit = c.upper;
    v->has_pae = c.pae;
    // The map is set up once for all cases, so adj_mem has to derive the count from the limits
    // without trimming the map itself.
    adj_mem();
    EXPECT_EQ(v->range_pages, c.pages) << c.lower << " " << c.upper << " pae " << c.pae;
  }
}

}  // namespace
