// The ACPI root pointer and the table finder.
#include "acpi/acpi.h"

#include "hw/hw.h"
#include "startup/boot_info.h"

namespace {

constexpr uint32_t kRsdpV1Bytes = 20;
constexpr uint32_t kRsdpV2Bytes = 36;
constexpr uint32_t kEbdaSegmentWord = 0x40E;
constexpr uint32_t kEbdaScan = 1024;
constexpr uint32_t kBiosArea = 0xE0000, kBiosAreaEnd = 0x100000;
constexpr uint64_t kFourGb = 1ull << 32;

// A root pointer at addr: its signature, the first 20 bytes' sum and, from
// revision 2 on, the sum of the whole 36-byte structure.
bool rsdp_ok(const PhysView& m, uint32_t addr) {
  // All 36 bytes must lie in the view even for a revision 0 pointer, so acpi_find_table can read
  // the later fields without a null check.
  const uint8_t* p = phys_at(m, addr, kRsdpV2Bytes);
  if (!p || !acpi_sig_is(p, "RSD ") || !acpi_sig_is(p + 4, "PTR ")) return false;
  if (!acpi_sum_ok(p, kRsdpV1Bytes)) return false;
  return p[15] < 2 || acpi_sum_ok(p, kRsdpV2Bytes);
}

uint32_t scan_rsdp(const PhysView& m, uint32_t from, uint32_t to) {
  // Root pointers lie on 16-byte boundaries. With the end at 0x100000 the last address tried is
  // 0xFFFE0, since 0xFFFF0 + 20 would pass it.
  for (uint32_t a = from; a + kRsdpV1Bytes <= to; a += 16) {
    if (rsdp_ok(m, a)) return a;
  }
  return 0;
}

}  // namespace

const uint8_t* acpi_table_at(const PhysView& m, uint64_t addr) {
  const uint8_t* h = phys_at(m, addr, kAcpiHeader);
  if (!h) return nullptr;
  // The length can be read only once the header is in view; the whole table then needs its own
  // range check before it is summed.
  uint32_t len = acpi_u32(h + 4);
  if (len < kAcpiHeader || len > kAcpiMaxTable) return nullptr;
  const uint8_t* t = phys_at(m, addr, len);
  return t && acpi_sum_ok(t, len) ? t : nullptr;
}

namespace {

// Walks a root table whose entries are `width` bytes wide.
const uint8_t* find_in(const PhysView& m, const uint8_t* root, uint32_t width, const char* sig,
                       int32_t index) {
  // acpi_table_at refused lengths below 36, so this cannot wrap. An RSDT of 76 bytes gives (76 -
  // 36) / 4 = 10 entries.
  uint32_t n = (acpi_u32(root + 4) - kAcpiHeader) / width;
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t* e = root + kAcpiHeader + i * width;
    uint64_t addr = width == 8 ? acpi_u64(e) : acpi_u32(e);
    const uint8_t* t = acpi_table_at(m, addr);
    // The index drops only on a sound table with the right signature, so damaged ones are not
    // counted.
    if (t && acpi_sig_is(t, sig) && index-- == 0) return t;
  }
  return nullptr;
}

}  // namespace

const uint8_t* phys_at(const PhysView& m, uint64_t addr, uint32_t len) {
  // Comparing len with the room left after addr avoids addr + len, which could wrap for a huge
  // address.
  if (addr >= m.size || len > m.size - addr) return nullptr;
  return (const uint8_t*)(m.base + (uintptr_t)addr);
}

bool acpi_sum_ok(const uint8_t* p, uint32_t len) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < len; i++) sum += p[i];
  return sum == 0;
}

uint32_t acpi_find_rsdp(const PhysView& m, uint32_t hint) {
  if (hint && rsdp_ok(m, hint)) return hint;
  const uint8_t* w = phys_at(m, kEbdaSegmentWord, 2);
  // The word is a real-mode segment, so it is multiplied by 16: 0x9FC0 gives 0x9FC00.
  uint32_t ebda = w ? (uint32_t)(w[0] | w[1] << 8) << 4 : 0;
  // The data area sits below 640 KB when the BIOS keeps one.
  if (ebda >= 0x400 && ebda < 0xA0000) {
    uint32_t a = scan_rsdp(m, ebda, ebda + kEbdaScan);
    if (a) return a;
  }
  return scan_rsdp(m, kBiosArea, kBiosAreaEnd);
}

const uint8_t* acpi_find_table(const PhysView& m, uint32_t rsdp, const char* sig, int32_t index) {
  if (!rsdp_ok(m, rsdp)) return nullptr;
  const uint8_t* p = phys_at(m, rsdp, kRsdpV2Bytes);
  if (p[15] >= 2) {
    uint64_t xsdt_addr = acpi_u64(p + 24);
    const uint8_t* xsdt = xsdt_addr < kFourGb ? acpi_table_at(m, xsdt_addr) : nullptr;
    // A sound XSDT settles the search: the RSDT is not tried even when the signature is missing
    // here.
    if (xsdt && acpi_sig_is(xsdt, "XSDT")) return find_in(m, xsdt, 8, sig, index);
  }
  const uint8_t* rsdt = acpi_table_at(m, acpi_u32(p + 16));
  if (!rsdt || !acpi_sig_is(rsdt, "RSDT")) return nullptr;
  return find_in(m, rsdt, 4, sig, index);
}

PhysView phys_view() {
  // Read at each call, so the view follows the paging state of that moment.
  uint64_t top = (read_cr0() & kCr0Pg) ? 1ull << 31 : kFourGb;
  return {0, top};
}

uint32_t acpi_find_rsdp() { return acpi_find_rsdp(phys_view(), boot_info.rsdp); }

const uint8_t* acpi_find_table(const char* sig, int32_t index) {
  PhysView m = phys_view();
  return acpi_find_table(m, acpi_find_rsdp(m, boot_info.rsdp), sig, index);
}

const uint8_t* acpi_table_at(uint64_t addr) { return acpi_table_at(phys_view(), addr); }
