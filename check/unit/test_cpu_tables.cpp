// Discovery of the processors from the firmware's tables, on a fake
// physical memory: the root pointer where the BIOS or a loader leaves it,
// the RSDT and XSDT, the MADT's entries, the MP table as the fallback, and
// tables that are damaged in the ways firmware gets them wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acpi/cpu_tables.h"

namespace {

constexpr uint32_t kMem = 0x140000;  // fake physical memory: 1.25 MB
constexpr uint32_t kRsdpAt = 0xE4000, kEbda = 0x9FC00;
constexpr uint32_t kRsdtAt = 0x100000, kXsdtAt = 0x100800, kMadtAt = 0x101000;
constexpr uint32_t kFadtAt = 0x102000;
constexpr uint32_t kMpAt = 0xF5000, kMpTableAt = 0xF6000;

struct Mem {
  std::vector<uint8_t> b = std::vector<uint8_t>(kMem, 0);
  PhysView view() { return {(uintptr_t)b.data(), kMem}; }
  void put(uint32_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t x : bytes) b[at++] = x;
  }
  void u16(uint32_t at, uint32_t v) { put(at, {(uint8_t)v, (uint8_t)(v >> 8)}); }
  void u32(uint32_t at, uint32_t v) { u16(at, v), u16(at + 2, v >> 16); }
  void u64(uint32_t at, uint64_t v) { u32(at, (uint32_t)v), u32(at + 4, (uint32_t)(v >> 32)); }
  // Sets byte `sum_at` so that len bytes from `at` add up to 0.
  void fix_sum(uint32_t at, uint32_t len, uint32_t sum_at) {
    b[sum_at] = 0;
    uint8_t s = 0;
    for (uint32_t i = 0; i < len; i++) s += b[at + i];
    b[sum_at] = (uint8_t)-s;
  }
  void table(uint32_t at, const char* sig, uint32_t len) {
    memcpy(&b[at], sig, 4);
    u32(at + 4, len);
    fix_sum(at, len, at + 9);
  }
  void rsdp(uint32_t at, uint32_t rsdt, uint64_t xsdt) {
    memcpy(&b[at], "RSD PTR ", 8);
    b[at + 15] = xsdt ? 2 : 0;
    u32(at + 16, rsdt);
    u32(at + 20, 36);
    u64(at + 24, xsdt);
    fix_sum(at, 20, at + 8);
    if (xsdt) fix_sum(at, 36, at + 32);
  }
  void rsdt(std::initializer_list<uint32_t> tables) {
    uint32_t at = kRsdtAt + 36;
    for (uint32_t t : tables) u32(at, t), at += 4;
    table(kRsdtAt, "RSDT", at - kRsdtAt);
  }
  void xsdt(std::initializer_list<uint64_t> tables) {
    uint32_t at = kXsdtAt + 36;
    for (uint64_t t : tables) u64(at, t), at += 8;
    table(kXsdtAt, "XSDT", at - kXsdtAt);
  }
  // A MADT of raw entries after the 44-byte head.
  uint32_t madt(std::initializer_list<std::initializer_list<uint8_t>> entries) {
    uint32_t at = kMadtAt + 44;
    u32(kMadtAt + 36, 0xFEE00000);
    for (auto e : entries) put(at, e), at += (uint32_t)e.size();
    table(kMadtAt, "APIC", at - kMadtAt);
    return at - kMadtAt;
  }
  // The MP pointer and a table of processor entries (id, flags) and one
  // bus entry.
  void mp(std::initializer_list<std::pair<uint8_t, uint8_t>> cpus) {
    memcpy(&b[kMpAt], "_MP_", 4);
    u32(kMpAt + 4, kMpTableAt);
    b[kMpAt + 8] = 1;
    b[kMpAt + 9] = 4;
    fix_sum(kMpAt, 16, kMpAt + 10);
    memcpy(&b[kMpTableAt], "PCMP", 4);
    u32(kMpTableAt + 36, 0xFEE00000);
    uint32_t at = kMpTableAt + 44;
    for (auto c : cpus) put(at, {0, c.first, 0x14, c.second}), at += 20;
    put(at, {1, 0, 'P', 'C', 'I'}), at += 8;
    u16(kMpTableAt + 4, at - kMpTableAt);
    u16(kMpTableAt + 34, (uint32_t)cpus.size() + 1);
    fix_sum(kMpTableAt, at - kMpTableAt, kMpTableAt + 7);
  }
};

// MADT entries: local APIC (type 0) and x2APIC (type 9).
#define LAPIC(id, flags) {0, 8, id, id, flags, 0, 0, 0}
#define X2APIC(id, flags) {9, 16, 0, 0, id, 0, 0, 0, flags, 0, 0, 0, 0, 0, 0, 0}

std::vector<int> ids(const CpuList& l) { return std::vector<int>(l.apic_id, l.apic_id + l.count); }

// Machines whose tables are sound: where the pointers are, which tables
// are read, which entries count.
TEST(CpuTables, SoundTables) {
  struct Case {
    const char* what;
    void (*build)(Mem&);
    CpuSource source;
    std::vector<int> ids;
  } cases[] = {
      {"MADT through the RSDT, root pointer in the BIOS area",
       [](Mem& m) {
         m.madt({LAPIC(0, 1), LAPIC(1, 1), LAPIC(2, 1), LAPIC(3, 1)});
         m.rsdt({kFadtAt, kMadtAt});
         m.table(kFadtAt, "FACP", 116);
         m.rsdp(kRsdpAt, kRsdtAt, 0);
       },
       kCpusMadt, {0, 1, 2, 3}},
      {"root pointer in the EBDA; disabled entries left out",
       [](Mem& m) {
         m.u16(0x40E, kEbda >> 4);
         m.madt({LAPIC(0, 1), LAPIC(2, 0), LAPIC(4, 1), LAPIC(6, 2)});
         m.rsdt({kMadtAt});
         m.rsdp(kEbda + 0x40, kRsdtAt, 0);
       },
       kCpusMadt, {0, 4}},
      {"XSDT preferred; x2APIC entries below 255 count, the same id once",
       [](Mem& m) {
         m.madt({LAPIC(0, 1), X2APIC(0, 1), X2APIC(7, 1), {9, 16, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}});
         m.rsdt({});
         m.xsdt({kMadtAt});
         m.rsdp(kRsdpAt, kRsdtAt, kXsdtAt);
       },
       kCpusMadt, {0, 7}},
      {"XSDT beyond 4 GB: the RSDT instead",
       [](Mem& m) {
         m.madt({LAPIC(0, 1), LAPIC(1, 1)});
         m.rsdt({kMadtAt});
         m.rsdp(kRsdpAt, kRsdtAt, 0x100000000ull + kXsdtAt);
       },
       kCpusMadt, {0, 1}},
      {"no root pointer: the MP table, disabled entries left out",
       [](Mem& m) { m.mp({{0, 3}, {1, 1}, {2, 0}, {3, 1}}); }, kCpusMpTable, {0, 1, 3}},
  };
  for (const Case& c : cases) {
    Mem m;
    c.build(m);
    CpuList l;
    EXPECT_EQ(find_cpus(m.view(), 0, 640, &l), c.source) << c.what;
    EXPECT_EQ(ids(l), c.ids) << c.what;
    EXPECT_EQ(l.apic_base, 0xFEE00000u) << c.what;
  }
}

// Damage anywhere on the way to the MADT: the MP table when there is one,
// else no processor list at all.  Never a read outside the view.
TEST(CpuTables, DamagedTablesFallBack) {
  struct Case {
    const char* what;
    void (*damage)(Mem&);
  } cases[] = {
      {"MADT checksum", [](Mem& m) { m.b[kMadtAt + 9]++; }},
      {"MADT length short of its last entry",
       [](Mem& m) {
         m.u32(kMadtAt + 4, m.b[kMadtAt + 4] - 4);
         m.fix_sum(kMadtAt, m.b[kMadtAt + 4], kMadtAt + 9);
       }},
      {"MADT length beyond the view", [](Mem& m) { m.u32(kMadtAt + 4, 0x7FFFFFFF); }},
      {"MADT entry of length 0",
       [](Mem& m) {
         m.b[kMadtAt + 44 + 8 + 1] = 0;
         m.fix_sum(kMadtAt, m.b[kMadtAt + 4], kMadtAt + 9);
       }},
      {"MADT without entries", [](Mem& m) { m.madt({}); }},
      {"MADT of disabled processors only", [](Mem& m) { m.madt({LAPIC(0, 0), LAPIC(1, 0)}); }},
      {"RSDT checksum", [](Mem& m) { m.b[kRsdtAt + 9]++; }},
      {"RSDT entry beyond the view", [](Mem& m) { m.rsdt({0xFFFFFFF0}); }},
      {"root pointer checksum", [](Mem& m) { m.b[kRsdpAt + 8]++; }},
      {"root pointer to an RSDT beyond the view", [](Mem& m) { m.rsdp(kRsdpAt, 0xFFFFFF00, 0); }},
  };
  for (bool with_mp : {true, false}) {
    for (const Case& c : cases) {
      Mem m;
      m.madt({LAPIC(0, 1), LAPIC(1, 1), LAPIC(2, 1)});
      m.rsdt({kMadtAt});
      m.rsdp(kRsdpAt, kRsdtAt, 0);
      if (with_mp) m.mp({{0, 3}, {1, 1}});
      c.damage(m);
      CpuList l;
      CpuSource s = find_cpus(m.view(), 0, 640, &l);
      EXPECT_EQ(s, with_mp ? kCpusMpTable : kCpusNone) << c.what;
      std::vector<int> want;
      if (with_mp) want = {0, 1};
      EXPECT_EQ(ids(l), want) << c.what;
    }
  }
}

TEST(CpuTables, DamagedMpTable) {
  struct Case {
    const char* what;
    void (*damage)(Mem&);
  } cases[] = {
      {"table checksum", [](Mem& m) { m.b[kMpTableAt + 7]++; }},
      {"pointer checksum", [](Mem& m) { m.b[kMpAt + 10]++; }},
      {"entry count past the table",
       [](Mem& m) {
         m.u16(kMpTableAt + 34, 9);
         m.fix_sum(kMpTableAt, m.b[kMpTableAt + 4], kMpTableAt + 7);
       }},
      {"unknown entry type",
       [](Mem& m) {
         m.b[kMpTableAt + 44 + 20] = 7;
         m.fix_sum(kMpTableAt, m.b[kMpTableAt + 4], kMpTableAt + 7);
       }},
      {"table beyond the view", [](Mem& m) {
         m.u32(kMpAt + 4, 0xFFFFFFF0);
         m.fix_sum(kMpAt, 16, kMpAt + 10);
       }},
  };
  for (const Case& c : cases) {
    Mem m;
    m.mp({{0, 3}, {1, 1}});
    c.damage(m);
    CpuList l;
    EXPECT_EQ(find_cpus(m.view(), 0, 640, &l), kCpusNone) << c.what;
    EXPECT_EQ(l.count, 0) << c.what;
  }
}

// A loader's root pointer is taken when sound, checked like any other.
TEST(CpuTables, LoaderRootPointer) {
  Mem m;
  m.madt({LAPIC(5, 1)});
  m.rsdt({kMadtAt});
  m.rsdp(0x80000, kRsdtAt, 0);
  EXPECT_EQ(acpi_find_rsdp(m.view(), 0), 0u);  // outside the searched areas
  EXPECT_EQ(acpi_find_rsdp(m.view(), 0x80000), 0x80000u);
  CpuList l;
  EXPECT_EQ(find_cpus(m.view(), 0x80000, 640, &l), kCpusMadt);
  EXPECT_EQ(ids(l), std::vector<int>{5});
  m.b[0x80008]++;
  EXPECT_EQ(acpi_find_rsdp(m.view(), 0x80000), 0u);
}

// The finder counts tables of one signature, each checked.
TEST(CpuTables, FindTableByIndex) {
  Mem m;
  m.table(kFadtAt, "SSDT", 40);
  m.table(kFadtAt + 0x100, "SSDT", 40);
  m.table(kFadtAt + 0x200, "SSDT", 40);
  m.b[kFadtAt + 0x109]++;  // the second one damaged
  m.rsdt({kFadtAt, kFadtAt + 0x100, kFadtAt + 0x200});
  m.rsdp(kRsdpAt, kRsdtAt, 0);
  const uint8_t* base = m.b.data();
  EXPECT_EQ(acpi_find_table(m.view(), kRsdpAt, "SSDT", 0), base + kFadtAt);
  EXPECT_EQ(acpi_find_table(m.view(), kRsdpAt, "SSDT", 1), base + kFadtAt + 0x200);
  EXPECT_EQ(acpi_find_table(m.view(), kRsdpAt, "SSDT", 2), nullptr);
  EXPECT_EQ(acpi_find_table(m.view(), kRsdpAt, "APIC", 0), nullptr);
  // A table another one names, checked the same way.
  EXPECT_EQ(acpi_table_at(m.view(), kFadtAt + 0x200), base + kFadtAt + 0x200);
  EXPECT_EQ(acpi_table_at(m.view(), kFadtAt + 0x100), nullptr);
  EXPECT_EQ(acpi_table_at(m.view(), kMem - 20), nullptr);
  EXPECT_EQ(acpi_table_at(m.view(), 0x100000000ull + kFadtAt), nullptr);
}

// More processors than the table holds: the first kMaxCpus, the rest counted.
TEST(CpuTables, MoreThanTheTableHolds) {
  Mem m;
  uint32_t at = kMadtAt + 44;
  for (int id = 0; id < 70; id++) m.put(at, LAPIC((uint8_t)id, 1)), at += 8;
  m.u32(kMadtAt + 36, 0xFEC00000);
  m.put(at, {5, 12, 0, 0, 0, 0, 0xE0, 0xFE, 0, 0, 0, 0}), at += 12;  // address override
  m.table(kMadtAt, "APIC", at - kMadtAt);
  m.rsdt({kMadtAt});
  m.rsdp(kRsdpAt, kRsdtAt, 0);
  CpuList l;
  EXPECT_EQ(find_cpus(m.view(), 0, 640, &l), kCpusMadt);
  EXPECT_EQ(l.count, kMaxCpus);
  EXPECT_EQ(l.more, 70 - kMaxCpus);
  EXPECT_EQ(l.apic_id[kMaxCpus - 1], kMaxCpus - 1);
  EXPECT_EQ(l.apic_base, 0xFEE00000u);
}

}  // namespace
