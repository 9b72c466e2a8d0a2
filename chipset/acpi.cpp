// ACPI power-off: the tables found and checked, S5's sleep type written to
// the PM1 control blocks with SLP_EN.
#include "chipset/acpi.h"

#include "hw/hw.h"
#include "startup/boot_info.h"

namespace {

constexpr uint32_t kHeader = 36;          // a system description table's header
constexpr uint32_t kMaxTable = 1u << 20;  // larger is damage, not a table
// The first checksum covers 20 bytes of the root pointer, and from revision 2 on a second one
// covers all 36.
constexpr uint32_t kRsdpV1 = 20, kRsdpV2 = 36;
constexpr uint32_t kEbdaSegment = 0x40E, kEbdaScan = 1024;
constexpr uint32_t kBiosArea = 0xE0000, kBiosAreaEnd = 0x100000;
// FADT fields.
constexpr uint32_t kFadtDsdt = 40, kFadtPm1aCnt = 64, kFadtPm1bCnt = 68;
// These lie beyond the end of a short, older FADT, so each use first checks the table's length.
constexpr uint32_t kFadtXDsdt = 140, kFadtXPm1aCnt = 172, kFadtXPm1bCnt = 184;
constexpr uint8_t kGasSystemIo = 1;
// PM1 control: SLP_TYP in bits 10 to 12, SLP_EN bit 13.
constexpr uint16_t kSlpTypShift = 10, kSlpTypMask = 7u << 10, kSlpEn = 1u << 13;
// AML.
constexpr uint8_t kPackageOp = 0x12, kBytePrefix = 0x0A, kZeroOp = 0x00, kOneOp = 0x01;

// Built byte by byte, so a field may sit at any alignment; the cast keeps the top byte from
// shifting into a sign bit.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint64_t u64(const uint8_t* p) { return u32(p) | (uint64_t)u32(p + 4) << 32; }

bool sum_zero(const uint8_t* p, uint32_t len) {
  uint8_t s = 0;
  for (uint32_t i = 0; i < len; i++) s = (uint8_t)(s + p[i]);
  return s == 0;
}

bool same(const uint8_t* p, const char* text, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    if (p[i] != (uint8_t)text[i]) return false;
  }
  return true;
}

// A whole table at addr with this signature and a right checksum; its
// length in *len.
const uint8_t* table_at(PhysReader read, uint64_t addr, const char* signature, uint32_t* len) {
  // A failed acpi_find_table gives 0, which ends here, so callers can nest the two calls without a
  // check between.
  if (!addr) return nullptr;
  const uint8_t* h = read(addr, kHeader);
  if (!h || (signature && !same(h, signature, 4))) return nullptr;
  uint32_t n = u32(h + 4);
  // The lower bound also lets callers subtract kHeader from the length without wrapping.
  if (n < kHeader || n > kMaxTable) return nullptr;
  const uint8_t* t = read(addr, n);
  if (!t || !sum_zero(t, n)) return nullptr;
  *len = n;
  return t;
}

bool rsdp_at(PhysReader read, uint64_t addr) {
  const uint8_t* p = read(addr, kRsdpV1);
  if (!p || !same(p, "RSD PTR ", 8) || !sum_zero(p, kRsdpV1)) return false;
  // Revisions below 2 have only the 20-byte part.
  if (p[15] < 2) return true;
  const uint8_t* x = read(addr, kRsdpV2);
  return x && sum_zero(x, kRsdpV2);
}

// The structure sits on 16-byte boundaries. In a 1024-byte area the last offset tried is 992,
// since 1008 + 20 would run past the end.
uint64_t scan(PhysReader read, uint64_t from, uint64_t to) {
  for (uint64_t a = from; a + kRsdpV1 <= to; a += 16) {
    if (rsdp_at(read, a)) return a;
  }
  return 0;
}

// The 32-bit field wins when it holds a usable port. Otherwise the 12-byte extended entry is
// taken, with its address space in byte 0 and its address from byte 4. A result of 0 means no
// port.
uint16_t io_block(const uint8_t* fadt, uint32_t len, uint32_t legacy, uint32_t extended) {
  if (len >= legacy + 4 && u32(fadt + legacy) && u32(fadt + legacy) <= 0xFFFF)
    return (uint16_t)u32(fadt + legacy);
  if (len < extended + 12 || fadt[extended] != kGasSystemIo) return 0;
  uint64_t port = u64(fadt + extended + 4);
  return port <= 0xFFFF ? (uint16_t)port : 0;
}

// One integer element of a package: Zero, One or a byte.
bool element(const uint8_t* p, const uint8_t* end, const uint8_t** next, uint8_t* value) {
  if (p >= end) return false;
  if (*p == kZeroOp || *p == kOneOp) {
    *value = *p;
    *next = p + 1;
    return true;
  }
  if (*p == kBytePrefix && p + 1 < end) {
    *value = p[1];
    *next = p + 2;
    return true;
  }
  return false;
}

const uint8_t* identity(uint64_t addr, uint32_t len) {
  // A range may end exactly at 4 GB. The second test catches a sum that wraps: 0xFFFFFFFFFFFFFFF0
  // + 0x20 gives 0x10, which passes the first.
  if (addr + len > 0x100000000ull || addr + len < addr) return nullptr;
  return (const uint8_t*)(uintptr_t)addr;
}

}  // namespace

uint64_t acpi_find_rsdp(PhysReader read, uint64_t hint) {
  if (hint && rsdp_at(read, hint)) return hint;
  const uint8_t* seg = read(kEbdaSegment, 2);
  // The BIOS data area holds a real-mode segment, so 0x9FC0 becomes address 0x9FC00.
  uint64_t ebda = seg ? (uint64_t)(seg[0] | seg[1] << 8) << 4 : 0;
  uint64_t found = ebda >= 0x80000 && ebda < 0xA0000 ? scan(read, ebda, ebda + kEbdaScan) : 0;
  return found ? found : scan(read, kBiosArea, kBiosAreaEnd);
}

uint64_t acpi_find_table(PhysReader read, uint64_t rsdp, const char* signature) {
  const uint8_t* p = read(rsdp, kRsdpV1);
  if (!p) return 0;
  const uint8_t* x = p[15] >= 2 ? read(rsdp, kRsdpV2) : nullptr;
  uint32_t len = 0;
  // A missing or damaged XSDT falls back to the RSDT, whose entries are 4 bytes instead of 8.
  const uint8_t* root = x ? table_at(read, u64(x + 24), "XSDT", &len) : nullptr;
  uint32_t entry = 8;
  if (!root) {
    root = table_at(read, u32(p + 16), "RSDT", &len);
    entry = 4;
  }
  if (!root) return 0;
  for (uint32_t at = kHeader; at + entry <= len; at += entry) {
    uint64_t addr = entry == 8 ? u64(root + at) : u32(root + at);
    uint32_t n = 0;
    // This reads again while root is still in use, so a reader's earlier pointers must stay valid
    // across later calls. A damaged table is passed over and the search goes on.
    if (table_at(read, addr, signature, &n)) return addr;
  }
  return 0;
}

bool acpi_s5_package(const uint8_t* aml, uint32_t len, uint8_t* typa, uint8_t* typb) {
  // The bytes are searched for the name, not parsed as AML, so a chance match that doesn't lead to
  // a package just moves the search on.
  for (uint32_t i = 0; i + 4 < len; i++) {
    if (!same(aml + i, "_S5_", 4)) continue;
    const uint8_t* p = aml + i + 4;
    const uint8_t* end = aml + len;
    if (*p != kPackageOp || p + 1 >= end) continue;
    p++;
    // PkgLength: the lead byte's top two bits count the bytes after it.
    p += 1 + (*p >> 6);
    // For 12 06 04 0A 05 0A 00, lead byte 06 has no bytes following it, so p now stands on the
    // count 04, and the elements give 5 and 0.
    if (p + 1 >= end) continue;
    uint8_t count = *p++;
    uint8_t a = 0, b = 0;
    if (count < 1 || !element(p, end, &p, &a)) continue;
    // With no readable second element, both blocks get the first type.
    if (count < 2 || !element(p, end, &p, &b)) b = a;
    *typa = a;
    *typb = b;
    return true;
  }
  return false;
}

bool acpi_s5(PhysReader read, uint64_t rsdp, AcpiPowerOff* out) {
  uint32_t len = 0;
  const uint8_t* fadt = table_at(read, acpi_find_table(read, rsdp, "FACP"), "FACP", &len);
  if (!fadt || len < kFadtPm1bCnt + 4) return false;
  uint16_t a = io_block(fadt, len, kFadtPm1aCnt, kFadtXPm1aCnt);
  uint16_t b = io_block(fadt, len, kFadtPm1bCnt, kFadtXPm1bCnt);
  // Block a is required, while b may be 0 and is then skipped at power-off.
  if (!a) return false;
  // The 64-bit address is preferred, but only when the table is long enough to hold it and it
  // isn't zero.
  uint64_t dsdt_addr = len >= kFadtXDsdt + 8 ? u64(fadt + kFadtXDsdt) : 0;
  if (!dsdt_addr) dsdt_addr = u32(fadt + kFadtDsdt);
  uint32_t dlen = 0;
  const uint8_t* dsdt = table_at(read, dsdt_addr, "DSDT", &dlen);
  if (!dsdt) return false;
  uint8_t ta = 0, tb = 0;
  if (!acpi_s5_package(dsdt + kHeader, dlen - kHeader, &ta, &tb)) return false;
  *out = {a, b, (uint8_t)(ta & 7), (uint8_t)(tb & 7)};
  return true;
}

void acpi_power_off() {
  uint64_t rsdp = acpi_find_rsdp(identity, boot_info.rsdp);
  AcpiPowerOff off;
  if (!rsdp || !acpi_s5(identity, rsdp, &off)) return;
  // The other control bits are kept and only the old sleep type is cleared. Type 5 then adds
  // 0x1400, and with SLP_EN 0x3400.
  uint16_t a = (uint16_t)(inw(off.pm1a_cnt) & ~kSlpTypMask);
  outw((uint16_t)(a | off.slp_typa << kSlpTypShift | kSlpEn), off.pm1a_cnt);
  if (off.pm1b_cnt) {
    uint16_t b = (uint16_t)(inw(off.pm1b_cnt) & ~kSlpTypMask);
    outw((uint16_t)(b | off.slp_typb << kSlpTypShift | kSlpEn), off.pm1b_cnt);
  }
  // The machine goes off within a moment; a little wait before the caller
  // says that it did not.
  for (uint32_t i = 0; i < 1000000; i++) cpu_relax();
}
