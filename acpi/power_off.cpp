// ACPI power-off: S5's sleep type written to the PM1 control blocks with
// SLP_EN.
#include "acpi/power_off.h"

#include "hw/hw.h"

namespace {

// FADT fields.
constexpr uint32_t kFadtDsdt = 40, kFadtPm1aCnt = 64, kFadtPm1bCnt = 68;
constexpr uint32_t kFadtXDsdt = 140, kFadtXPm1aCnt = 172, kFadtXPm1bCnt = 184;
constexpr uint8_t kGasSystemIo = 1;
// PM1 control: SLP_TYP in bits 10 to 12, SLP_EN bit 13.
constexpr uint16_t kSlpTypShift = 10, kSlpTypMask = 7u << 10, kSlpEn = 1u << 13;
// AML.
constexpr uint8_t kPackageOp = 0x12, kBytePrefix = 0x0A, kZeroOp = 0x00, kOneOp = 0x01;
// The machine goes off within microseconds of the write; this many status
// reads before the caller says that it did not.
constexpr uint32_t kSettleReads = 1000000;

// A PM1 control block's port: the 32-bit field, else the extended one
// where it lies in I/O space.
uint16_t io_block(const uint8_t* fadt, uint32_t len, uint32_t legacy, uint32_t extended) {
  uint32_t port = len >= legacy + 4 ? acpi_u32(fadt + legacy) : 0;
  if (port) return port <= 0xFFFF ? (uint16_t)port : 0;
  if (len < extended + 12 || fadt[extended] != kGasSystemIo) return 0;
  uint64_t x = acpi_u64(fadt + extended + 4);
  return x <= 0xFFFF ? (uint16_t)x : 0;
}

// One integer element of a package: Zero, One or a byte.
bool element(const uint8_t** p, const uint8_t* end, uint8_t* value) {
  const uint8_t* q = *p;
  if (q < end && (*q == kZeroOp || *q == kOneOp)) {
    *value = *q;
    *p = q + 1;
    return true;
  }
  if (q + 1 < end && *q == kBytePrefix) {
    *value = q[1];
    *p = q + 2;
    return true;
  }
  return false;
}

}  // namespace

bool acpi_s5_package(const uint8_t* aml, uint32_t len, uint8_t* typa, uint8_t* typb) {
  const uint8_t* end = aml + len;
  for (uint32_t i = 0; i + 4 < len; i++) {
    if (!acpi_sig_is(aml + i, "_S5_")) continue;
    const uint8_t* p = aml + i + 4;
    if (*p != kPackageOp || p + 1 >= end) continue;
    p++;
    // PkgLength: the lead byte's top two bits count the bytes after it.
    p += 1 + (*p >> 6);
    if (p >= end) continue;
    uint8_t count = *p++;
    uint8_t a = 0, b = 0;
    if (count < 1 || !element(&p, end, &a)) continue;
    if (count < 2 || !element(&p, end, &b)) b = a;
    *typa = a;
    *typb = b;
    return true;
  }
  return false;
}

bool acpi_s5(const PhysView& m, uint32_t rsdp, AcpiPowerOff* out) {
  const uint8_t* fadt = acpi_find_table(m, rsdp, "FACP", 0);
  if (!fadt) return false;
  uint32_t len = acpi_u32(fadt + 4);
  if (len < kFadtPm1bCnt + 4) return false;
  uint16_t a = io_block(fadt, len, kFadtPm1aCnt, kFadtXPm1aCnt);
  uint16_t b = io_block(fadt, len, kFadtPm1bCnt, kFadtXPm1bCnt);
  if (!a) return false;
  uint64_t dsdt_addr = len >= kFadtXDsdt + 8 ? acpi_u64(fadt + kFadtXDsdt) : 0;
  if (!dsdt_addr) dsdt_addr = acpi_u32(fadt + kFadtDsdt);
  const uint8_t* dsdt = acpi_table_at(m, dsdt_addr);
  if (!dsdt || !acpi_sig_is(dsdt, "DSDT")) return false;
  uint8_t ta = 0, tb = 0;
  if (!acpi_s5_package(dsdt + kAcpiHeader, acpi_u32(dsdt + 4) - kAcpiHeader, &ta, &tb))
    return false;
  *out = {a, b, (uint8_t)(ta & 7), (uint8_t)(tb & 7)};
  return true;
}

namespace {
AcpiPowerOff kept_off;
bool kept;   // acpi_power_off_find has run
bool found;  // and found what S5 takes
}  // namespace

void acpi_power_off_find() {
  found = acpi_s5(phys_view(), acpi_find_rsdp(), &kept_off);
  kept = true;
}

void acpi_power_off() {
  if (!kept) acpi_power_off_find();
  if (!found) return;
  const AcpiPowerOff& off = kept_off;
  uint16_t a = (uint16_t)(inw(off.pm1a_cnt) & ~kSlpTypMask);
  outw((uint16_t)(a | off.slp_typa << kSlpTypShift | kSlpEn), off.pm1a_cnt);
  if (off.pm1b_cnt) {
    uint16_t b = (uint16_t)(inw(off.pm1b_cnt) & ~kSlpTypMask);
    outw((uint16_t)(b | off.slp_typb << kSlpTypShift | kSlpEn), off.pm1b_cnt);
  }
  for (uint32_t i = 0; i < kSettleReads; i++) (void)inw(off.pm1a_cnt);
}
