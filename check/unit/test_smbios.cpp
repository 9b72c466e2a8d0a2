// The SMBIOS reader on a fake physical memory: the entry points where the
// BIOS or a loader leaves them, the machine's identity and memory devices,
// tables damaged in the ways firmware gets them wrong, and the rule that
// names the device of a failing address only without doubt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acpi/smbios.h"

namespace {

constexpr uint32_t kMem = 0x140000;
constexpr uint32_t kEntryAt = 0xF5A00, kEntry3At = 0xF6000, kTableAt = 0x100000;
constexpr uint64_t kMb = 1ull << 20;

using Bytes = std::vector<uint8_t>;

void le(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

// One structure: its type, handle, the formatted bytes after the 4-byte
// head and its strings.
Bytes structure(uint8_t type, uint16_t handle, const Bytes& body,
                const std::vector<std::string>& strings = {}) {
  Bytes b{type, (uint8_t)(4 + body.size())};
  le(b, handle, 2);
  b.insert(b.end(), body.begin(), body.end());
  for (const std::string& s : strings) b.insert(b.end(), s.begin(), s.end() + 1);
  if (strings.empty()) b.push_back(0);
  b.push_back(0);
  return b;
}

Bytes system_info(const char* maker, const char* product, const char* serial) {
  return structure(1, 0x100, {1, 2, 0, 3, 0, 0, 0, 0}, {maker, product, serial});
}

// A 2.8-style memory device of `mb` MB: locator 1, bank 2, maker 3,
// serial 4, part 5 (the strings given), DDR4 at `speed`.
Bytes device(uint16_t handle, uint32_t mb, const std::vector<std::string>& strings,
             uint16_t speed = 3200) {
  // String k only where it is given, else index 0: none.
  auto str = [&](uint8_t k) { return (uint8_t)(k <= strings.size() ? k : 0); };
  Bytes b;
  le(b, 0x1000, 2);  // array
  le(b, 0xFFFE, 2);  // no error information
  le(b, 64, 2);
  le(b, 64, 2);
  le(b, mb < 0x7FFF ? mb : 0x7FFF, 2);
  b.push_back(0x09);  // DIMM
  b.push_back(0);
  b.push_back(str(1));  // locator
  b.push_back(str(2));  // bank
  b.push_back(0x1A);
  le(b, 0x80, 2);
  le(b, speed, 2);
  b.push_back(str(3));  // maker
  b.push_back(str(4));  // serial
  b.push_back(0);       // asset tag
  b.push_back(str(5));  // part
  b.push_back(0);
  le(b, mb, 4);  // extended size
  le(b, speed, 2);
  return structure(17, handle, b, strings);
}

// A device range in KB units, or with the extended byte addresses when
// `extended`.
Bytes range(uint16_t handle, uint64_t start, uint64_t end_excl, uint16_t dev, uint8_t position = 0,
            uint8_t depth = 0, bool extended = false) {
  Bytes b;
  le(b, extended ? 0xFFFFFFFF : start >> 10, 4);
  le(b, extended ? 0xFFFFFFFF : (end_excl >> 10) - 1, 4);
  le(b, dev, 2);
  le(b, 0x1300, 2);
  b.push_back(1);
  b.push_back(position);
  b.push_back(depth);
  if (extended) {
    le(b, start, 8);
    le(b, end_excl - 1, 8);
  }
  return structure(20, handle, b);
}

Bytes end_of_table() { return structure(127, 0x7F00, {}); }

Bytes table_of(const std::vector<Bytes>& parts) {
  Bytes t;
  for (const Bytes& p : parts) t.insert(t.end(), p.begin(), p.end());
  return t;
}

struct Mem {
  std::vector<uint8_t> b = std::vector<uint8_t>(kMem, 0);
  PhysView view() { return {(uintptr_t)b.data(), kMem}; }
  void fix_sum(uint32_t at, uint32_t len, uint32_t sum_at) {
    b[sum_at] = 0;
    uint8_t s = 0;
    for (uint32_t i = 0; i < len; i++) s += b[at + i];
    b[sum_at] = (uint8_t)-s;
  }
  void u16(uint32_t at, uint32_t v) { b[at] = (uint8_t)v, b[at + 1] = (uint8_t)(v >> 8); }
  void u32(uint32_t at, uint32_t v) { u16(at, v), u16(at + 2, v >> 16); }
  void u64(uint32_t at, uint64_t v) { u32(at, (uint32_t)v), u32(at + 4, (uint32_t)(v >> 32)); }
  // The table at kTableAt, a 2.8 "_SM_" entry point for it at `at`.
  void entry2(uint32_t at, const Bytes& t, uint32_t count, uint64_t table = kTableAt) {
    if (table == kTableAt) memcpy(&b[kTableAt], t.data(), t.size());
    memcpy(&b[at], "_SM_", 4);
    b[at + 5] = 31;
    b[at + 6] = 2, b[at + 7] = 8;
    memcpy(&b[at + 0x10], "_DMI_", 5);
    u16(at + 0x16, (uint32_t)t.size());
    u32(at + 0x18, (uint32_t)table);
    u16(at + 0x1C, count);
    fix_sum(at + 0x10, 15, at + 0x15);
    fix_sum(at, 31, at + 4);
  }
  void entry3(uint32_t at, const Bytes& t, uint64_t table = kTableAt) {
    if (table == kTableAt) memcpy(&b[kTableAt], t.data(), t.size());
    memcpy(&b[at], "_SM3_", 5);
    b[at + 6] = 24;
    b[at + 7] = 3, b[at + 8] = 2;
    u32(at + 0x0C, (uint32_t)t.size());
    u64(at + 0x10, table);
    fix_sum(at, 24, at + 5);
  }
};

SmbiosInfo read(Mem& m, uint64_t hint = 0, uint64_t hint3 = 0) {
  SmbiosInfo s;
  memset(&s, 0xA5, sizeof s);
  smbios_read(m.view(), hint, hint3, &s);
  return s;
}

// Two DIMMs, each with one range of its own: the good table the damaged
// cases start from.
std::vector<Bytes> two_dimms() {
  return {system_info("Acme", "Box 9", "SN-0042"),
          device(0x1100, 8192, {"DIMM_A1", "BANK 0", "Maker", "1234ABCD", "PN-1 "}),
          device(0x1101, 8192, {"DIMM_B1", "BANK 1", "Maker", "5678ABCD", "PN-1"}),
          range(0x1400, 0, 8192 * kMb, 0x1100),
          range(0x1401, 8192 * kMb, 16384 * kMb, 0x1101, 0, 0, true),
          end_of_table()};
}

TEST(Smbios, ReadsIdentityDevicesAndRangesFromTheBiosArea) {
  Mem m;
  std::vector<Bytes> parts = two_dimms();
  m.entry2(kEntryAt, table_of(parts), (uint32_t)parts.size());
  SmbiosInfo s = read(m);
  ASSERT_EQ(s.status, kSmbiosRead);
  EXPECT_EQ(s.major, 2);
  EXPECT_EQ(s.minor, 8);
  EXPECT_STREQ(s.system.maker, "Acme");
  EXPECT_STREQ(s.system.product, "Box 9");
  EXPECT_STREQ(s.system.serial, "SN-0042");
  ASSERT_EQ(s.dimm_count, 2);
  EXPECT_STREQ(s.dimms[0].locator, "DIMM_A1");
  EXPECT_STREQ(s.dimms[0].part, "PN-1");  // the trailing blank dropped
  EXPECT_STREQ(s.dimms[1].serial, "5678ABCD");
  EXPECT_EQ(s.dimms[0].size_kb, 8192ull * 1024);
  EXPECT_EQ(s.dimms[0].speed, 3200u);
  EXPECT_EQ(s.dimms[0].type, 0x1A);
  ASSERT_EQ(s.range_count, 2);
  EXPECT_EQ(s.ranges[1].start, 8192 * kMb);
  EXPECT_EQ(s.ranges[1].end, 16384 * kMb - 1);
}

TEST(Smbios, SizesFromTheSizeWordAndTheExtendedSize) {
  Mem m;
  Bytes kb = device(0x1100, 1, {"A"});
  kb[4 + 8] = 0x00, kb[4 + 9] = 0x82;  // 512 KB, KB granularity
  Bytes unknown = device(0x1101, 1, {"B"});
  unknown[4 + 8] = 0xFF, unknown[4 + 9] = 0xFF;
  Bytes empty = device(0x1102, 0, {"C"});
  // A 2.3 structure, ending before the extended size: its marker says nothing.
  Bytes short_one = device(0x1105, 65536, {"F"});
  short_one.erase(short_one.begin() + 0x1B, short_one.begin() + 0x22);
  short_one[1] = 0x1B;
  m.entry3(kEntry3At, table_of({kb, unknown, empty, device(0x1103, 65536, {"D"}),
                                device(0x1104, 0x400000, {"E"}), short_one, end_of_table()}));
  SmbiosInfo s = read(m);
  ASSERT_EQ(s.status, kSmbiosRead);
  ASSERT_EQ(s.dimm_count, 6);
  EXPECT_EQ(s.dimms[0].size_kb, 512u);
  EXPECT_EQ(s.dimms[1].size_kb, kSmbiosUnknownSize);
  EXPECT_EQ(s.dimms[2].size_kb, 0u);
  EXPECT_EQ(s.dimms[3].size_kb, 65536u * 1024);       // past the size word: the extended size
  EXPECT_EQ(s.dimms[4].size_kb, kSmbiosUnknownSize);  // 4 TB: no module is that large
  EXPECT_EQ(s.dimms[5].size_kb, kSmbiosUnknownSize);
  EXPECT_STREQ(s.dimms[5].locator, "F");
}

TEST(Smbios, EntryPointsTheLoaderGivesComeFirst) {
  Mem m;
  Bytes t = table_of(two_dimms());
  // A 64-bit entry point at a place no search looks: found by the hint.
  m.entry3(0x80000, t);
  EXPECT_EQ(read(m, 0, 0x80000).status, kSmbiosRead);
  EXPECT_EQ(read(m).status, kSmbiosAbsent);
  // The loader's entry point above 4 GB, the search finding none.
  EXPECT_EQ(read(m, 0, 0x100000000ull).status, kSmbiosOutOfReach);
  // A sound entry point whose table lies above 4 GB, and a 32-bit one in the
  // BIOS area beside it: the reachable one is read.
  m.entry3(kEntry3At, t, 0x100000000ull);
  EXPECT_EQ(read(m).status, kSmbiosOutOfReach);
  m.entry2(kEntryAt, t, 6);
  EXPECT_EQ(read(m).status, kSmbiosRead);
}

TEST(Smbios, StringsAreSanitizedAndBounded) {
  Mem m;
  std::string long_part(60, 'P');
  Bytes t = table_of(
      {device(0x1100, 1024, {"  DIMM\x01\x7f\"\xff", "B", "M", "S", long_part}), end_of_table()});
  m.entry3(kEntry3At, t);
  SmbiosInfo s = read(m);
  ASSERT_EQ(s.status, kSmbiosRead);
  EXPECT_STREQ(s.dimms[0].locator, "DIMM??\"?");
  EXPECT_EQ(strlen(s.dimms[0].part), kSmbiosPart - 1);
}

// Damage of every kind: the table is read up to it and marked damaged, so
// that the rule names no device, and nothing is read outside the table.
TEST(Smbios, DamagedTablesNameNoDevice) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<Bytes>&, Mem&, uint32_t& cut);
    uint32_t status;
  };
  const Case cases[] = {
      {"entry point's sum wrong",
       [](std::vector<Bytes>&, Mem& m, uint32_t&) { m.b[kEntry3At + 5] ^= 1; }, kSmbiosAbsent},
      {"a length beyond the table", [](std::vector<Bytes>& p, Mem&, uint32_t&) { p[5][1] = 200; },
       kSmbiosDamaged},
      {"a length below the head", [](std::vector<Bytes>& p, Mem&, uint32_t&) { p[2][1] = 2; },
       kSmbiosDamaged},
      {"a device shorter than its fields",
       [](std::vector<Bytes>& p, Mem&, uint32_t&) {
         p[1] = structure(17, 0x1100, {0, 0, 0});
       },
       kSmbiosDamaged},
      {"a string index beyond the strings",
       [](std::vector<Bytes>& p, Mem&, uint32_t&) { p[1][4 + 0x17 - 4] = 9; }, kSmbiosDamaged},
      {"the last string set unterminated",
       [](std::vector<Bytes>& p, Mem&, uint32_t& cut) { p.pop_back(), cut = 1; }, kSmbiosDamaged},
      {"no end structure", [](std::vector<Bytes>& p, Mem&, uint32_t&) { p.pop_back(); },
       kSmbiosDamaged},
      {"one handle for two devices", [](std::vector<Bytes>& p, Mem&, uint32_t&) { p[2][2] = 0x00; },
       kSmbiosDamaged},
      {"a range that ends before it starts",
       [](std::vector<Bytes>& p, Mem&, uint32_t&) {
         p[3] = range(0x1400, 8 * kMb, 4 * kMb, 0x1100);
       },
       kSmbiosDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mem m;
    std::vector<Bytes> parts = two_dimms();
    uint32_t cut = 0;
    Bytes t;
    // The table's length may stop inside its last string set: the zero
    // bytes after it in memory are not the table's.
    auto place = [&] {
      t = table_of(parts);
      t.resize(t.size() - cut);
      m.entry3(kEntry3At, t);
    };
    place();
    c.damage(parts, m, cut);
    if (c.status != kSmbiosAbsent) place();
    SmbiosInfo s = read(m);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(smbios_dimm_of(s, 0x1000), -1);
    EXPECT_EQ(smbios_dimm_of(s, 9000 * kMb), -1);
  }
}

// A run of structures that never ends within the cap (a table of nothing
// but empty structures) stops, damaged.
TEST(Smbios, AWalkStopsAtTheStructureCap) {
  Mem m;
  std::vector<Bytes> parts(kSmbiosMaxStructures + 10, structure(0x80, 0x10, {}));
  m.entry3(kEntry3At, table_of(parts));
  EXPECT_EQ(read(m).status, kSmbiosDamaged);
}

// The name rule on sound tables.
TEST(Smbios, NamesADeviceOnlyWithoutDoubt) {
  struct Case {
    const char* what;
    std::vector<Bytes> ranges;
    uint64_t addr;
    int32_t dimm;
  };
  const uint64_t k8g = 8192 * kMb;
  const Case cases[] = {
      {"the first device's range",
       {range(1, 0, k8g, 0x1100), range(2, k8g, 2 * k8g, 0x1101)},
       0x12345678,
       0},
      {"the second's, extended",
       {range(1, 0, k8g, 0x1100), range(2, k8g, 2 * k8g, 0x1101, 0, 0, true)},
       k8g + 8,
       1},
      {"the last byte of a range",
       {range(1, 0, k8g, 0x1100), range(2, k8g, 2 * k8g, 0x1101)},
       k8g - 1,
       0},
      {"depth 1 is no interleave", {range(1, 0, k8g, 0x1100, 0, 1)}, 0x1000, 0},
      {"in no range", {range(1, 0, k8g, 0x1100)}, k8g, -1},
      {"no ranges at all", {}, 0x1000, -1},
      {"interleaved: two devices, one range each",
       {range(1, 0, 2 * k8g, 0x1100, 1, 2), range(2, 0, 2 * k8g, 0x1101, 2, 2)},
       0x1000,
       -1},
      {"interleave position given", {range(1, 0, k8g, 0x1100, 1, 1)}, 0x1000, -1},
      {"interleave unknown", {range(1, 0, k8g, 0x1100, 0xFF, 0xFF)}, 0x1000, -1},
      {"depth over 1", {range(1, 0, k8g, 0x1100, 0, 2)}, 0x1000, -1},
      {"overlapping ranges, address in one only",
       {range(1, 0, k8g, 0x1100), range(2, k8g - kMb, 2 * k8g, 0x1101)},
       0x1000,
       -1},
      {"a range of an absent handle", {range(1, 0, k8g, 0x1234)}, 0x1000, -1},
      {"a range of an empty slot", {range(1, 0, k8g, 0x1102)}, 0x1000, -1},
      {"ranges pointing at each other's handles",
       {range(0x1400, 0, k8g, 0x1401), range(0x1401, k8g, 2 * k8g, 0x1400)},
       0x1000,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> parts = {device(0x1100, 8192, {"DIMM_A1"}),
                                device(0x1101, 8192, {"DIMM_B1"}), device(0x1102, 0, {"DIMM_C1"})};
    parts.insert(parts.end(), c.ranges.begin(), c.ranges.end());
    parts.push_back(end_of_table());
    Mem m;
    m.entry3(kEntry3At, table_of(parts));
    SmbiosInfo s = read(m);
    ASSERT_EQ(s.status, kSmbiosRead);
    EXPECT_EQ(smbios_dimm_of(s, c.addr), c.dimm);
  }
}

// More ranges than the room: one not kept could overlap any kept one.
TEST(Smbios, NoNameWhenRangesWereDropped) {
  std::vector<Bytes> parts = {device(0x1100, 8192, {"DIMM_A1"})};
  for (int32_t i = 0; i <= kSmbiosMaxRanges; i++)
    parts.push_back(
        range((uint16_t)(0x1400 + i), (uint64_t)i * kMb, (uint64_t)(i + 1) * kMb, 0x1100));
  parts.push_back(end_of_table());
  Mem m;
  m.entry3(kEntry3At, table_of(parts));
  SmbiosInfo s = read(m);
  ASSERT_EQ(s.status, kSmbiosRead);
  EXPECT_EQ(s.ranges_more, 1);
  EXPECT_EQ(smbios_dimm_of(s, 0x1000), -1);
}

}  // namespace
