// ACPI power-off's tables over a small physical memory: the FADT's PM1
// control blocks (old fields or extended ones in I/O space), \_S5's sleep
// types from the DSDT's package, and damaged or missing tables refused
// without a read outside what exists.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "acpi/power_off.h"

namespace {

constexpr uint32_t kMemory = 0x120000;
constexpr uint32_t kRsdp = 0xF5A0, kRsdt = 0x100000, kXsdt = 0x100100, kFadt = 0x100200,
                   kDsdt = 0x100400;
std::vector<uint8_t> mem;

PhysView view() { return {(uintptr_t)mem.data(), mem.size()}; }

void put32(uint32_t at, uint32_t v) { memcpy(&mem[at], &v, 4); }
void put64(uint32_t at, uint64_t v) { memcpy(&mem[at], &v, 8); }

void fix_sum(uint32_t at, uint32_t len, uint32_t sum_at) {
  mem[sum_at] = 0;
  uint8_t s = 0;
  for (uint32_t i = 0; i < len; i++) s = (uint8_t)(s + mem[at + i]);
  mem[sum_at] = (uint8_t)-s;
}

void header(uint32_t at, const char* sig, uint32_t len) {
  memcpy(&mem[at], sig, 4);
  put32(at + 4, len);
  mem[at + 8] = 1;
}

void seal(uint32_t at) {
  uint32_t len;
  memcpy(&len, &mem[at + 4], 4);
  fix_sum(at, len, at + 9);
}

// QEMU's sort: RSDP in the BIOS area, RSDT, FADT with I/O blocks, a DSDT
// whose \_S5 is a package of bytes.
struct Tables {
  uint32_t rsdp = 0xE0000 + kRsdp;
  uint8_t revision = 0;
  uint32_t pm1a = 0x604, pm1b = 0;
  std::vector<uint8_t> aml = {0x08, '_',  'S',  '5',  '_',  0x12, 0x08,
                              0x04, 0x0A, 0x05, 0x0A, 0x05, 0x00, 0x00};
  std::function<void()> damage;

  void build() {
    mem.assign(kMemory, 0);
    memcpy(&mem[rsdp], "RSD PTR ", 8);
    mem[rsdp + 15] = revision;
    put32(rsdp + 16, kRsdt);
    put32(rsdp + 20, 36);
    put64(rsdp + 24, kXsdt);
    fix_sum(rsdp, 20, rsdp + 8);
    fix_sum(rsdp, 36, rsdp + 32);
    header(kRsdt, "RSDT", 44);
    put32(kRsdt + 36, 0x100180);  // an entry that is no table
    put32(kRsdt + 40, kFadt);
    seal(kRsdt);
    header(kXsdt, "XSDT", 44);
    put64(kXsdt + 36, kFadt);
    seal(kXsdt);
    header(kFadt, "FACP", 244);
    put32(kFadt + 40, kDsdt);
    put32(kFadt + 64, pm1a);
    put32(kFadt + 68, pm1b);
    seal(kFadt);
    header(kDsdt, "DSDT", 36 + (uint32_t)aml.size());
    memcpy(&mem[kDsdt + 36], aml.data(), aml.size());
    seal(kDsdt);
    if (damage) damage();
  }
};

bool power_off(Tables& t, AcpiPowerOff* out) {
  t.build();
  uint32_t rsdp = acpi_find_rsdp(view(), 0);
  return rsdp && acpi_s5(view(), rsdp, out);
}

TEST(Acpi, FindsTheSleepTypeAndTheBlocks) {
  Tables t;
  AcpiPowerOff off{};
  ASSERT_TRUE(power_off(t, &off));
  EXPECT_EQ(off.pm1a_cnt, 0x604);
  EXPECT_EQ(off.pm1b_cnt, 0);
  EXPECT_EQ(off.slp_typa, 5);
  EXPECT_EQ(off.slp_typb, 5);
}

// Revision 2 root pointers list the tables in the XSDT.
TEST(Acpi, ThroughTheXsdt) {
  Tables t;
  t.revision = 2;
  t.damage = [] { mem[kRsdt] = 'X'; };  // the RSDT no longer counts
  AcpiPowerOff off{};
  EXPECT_TRUE(power_off(t, &off));
}

TEST(Acpi, SleepTypesFromThePackage) {
  const struct {
    std::vector<uint8_t> aml;
    bool found;
    uint8_t a, b;
  } cases[] = {
      {{'_', 'S', '5', '_', 0x12, 0x06, 0x04, 0x00, 0x00, 0x00, 0x00}, true, 0, 0},
      {{'_', 'S', '5', '_', 0x12, 0x06, 0x02, 0x01, 0x0A, 0x07}, true, 1, 7},
      {{'_', 'S', '5', '_', 0x12, 0x40, 0x01, 0x01, 0x0A, 0x06}, true, 6, 6},  // 2-byte length
      {{'_', 'S', '5', '_', 0x12, 0x03, 0x01, 0x0A, 0x03}, true, 3, 3},        // one element
      {{'_', 'S', '4', '_', 0x12, 0x03, 0x01, 0x0A, 0x03}, false, 0, 0},
      {{'_', 'S', '5', '_', 0x08, 0x03, 0x01, 0x0A, 0x03}, false, 0, 0},  // no package
      {{'_', 'S', '5', '_', 0x12, 0x03, 0x00}, false, 0, 0},              // empty
      {{'_', 'S', '5', '_', 0x12, 0x03, 0x02, 0x0A}, false, 0, 0},        // cut short
      {{'_', 'S', '5', '_', 0x12, 0xC0}, false, 0, 0},
  };
  for (const auto& c : cases) {
    // Right at the end of a buffer of its own size: nothing past it read.
    std::vector<uint8_t> buf(c.aml);
    uint8_t a = 0xEE, b = 0xEE;
    EXPECT_EQ(acpi_s5_package(buf.data(), (uint32_t)buf.size(), &a, &b), c.found);
    if (c.found) {
      EXPECT_EQ(a, c.a);
      EXPECT_EQ(b, c.b);
    }
  }
}

TEST(Acpi, DamagedOrMissingTablesAreRefused) {
  const std::vector<std::function<void()>> damages = {
      [] { mem[0xE0000 + kRsdp + 3] = 'X'; },  // no signature
      [] { mem[0xE0000 + kRsdp + 8]++; },      // pointer's checksum
      [] { mem[kRsdt + 20]++; },               // root table's checksum
      [] {
        put32(0xE0000 + kRsdp + 16, 0xFFFFFFF0);
        fix_sum(0xE0000 + kRsdp, 20, 0xE0000 + kRsdp + 8);
      },
      [] { mem[kFadt + 50]++; },             // FADT's checksum
      [] { put32(kFadt + 4, 0xFFFFFFFF); },  // a length past memory
      [] {
        put32(kRsdt + 40, kMemory - 8);
        seal(kRsdt);
      },  // an entry at the end
      [] {
        mem[kDsdt + 36 + 3] = '4';
        seal(kDsdt);
      },  // no \_S5
      [] {
        put32(kFadt + 40, 0);
        seal(kFadt);
      },  // no DSDT
      [] {
        put32(kFadt + 64, 0);
        seal(kFadt);
      },  // no PM1a block
      [] {
        put32(kFadt + 64, 0);
        mem[kFadt + 172] = 0;
        put64(kFadt + 176, 0xFEE00000);
        seal(kFadt);
      },
  };
  for (size_t i = 0; i < damages.size(); i++) {
    Tables t;
    t.damage = damages[i];
    AcpiPowerOff off{};
    EXPECT_FALSE(power_off(t, &off)) << "damage " << i;
  }
  // The extended block in I/O space serves where the old field is empty.
  Tables t;
  t.damage = [] {
    put32(kFadt + 64, 0);
    mem[kFadt + 172] = 1;
    put64(kFadt + 176, 0xB004);
    put32(kFadt + 68, 0x4004);
    seal(kFadt);
  };
  AcpiPowerOff off{};
  ASSERT_TRUE(power_off(t, &off));
  EXPECT_EQ(off.pm1a_cnt, 0xB004);
  EXPECT_EQ(off.pm1b_cnt, 0x4004);
}

}  // namespace
