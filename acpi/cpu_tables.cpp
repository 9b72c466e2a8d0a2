// The processors from the MADT or the MP configuration table.
#include "acpi/cpu_tables.h"

namespace {

constexpr uint64_t kFourGb = 1ull << 32;
constexpr uint32_t kMadtEntries = 44;
constexpr uint8_t kMadtLapic = 0, kMadtLapicOverride = 5, kMadtX2apic = 9;
constexpr uint32_t kEnabled = 1;
constexpr uint32_t kMaxApicId = 254;

constexpr uint32_t kMpPointerBytes = 16;
constexpr uint32_t kMpHeader = 44;
constexpr uint8_t kMpProcessor = 0;
constexpr uint32_t kMpProcessorBytes = 20, kMpOtherBytes = 8;
constexpr uint8_t kMpLastType = 4;
constexpr uint32_t kEbdaSegmentWord = 0x40E;

// One enabled processor: kept once, counted in `more` when it does not fit.
void add(CpuList* out, uint32_t id) {
  if (id > kMaxApicId) {
    out->more++;
    return;
  }
  // The search for a duplicate comes before the test for room, so an id already kept is not
  // counted in `more` when the list is full.
  for (int32_t i = 0; i < out->count; i++) {
    if (out->apic_id[i] == id) return;
  }
  if (out->count == kMaxCpus) {
    out->more++;
    return;
  }
  out->apic_id[out->count++] = (uint8_t)id;
}

bool mp_pointer_ok(const PhysView& m, uint32_t addr) {
  const uint8_t* p = phys_at(m, addr, kMpPointerBytes);
  // Byte 8 is the structure's length in units of 16 bytes, so 1 matches the 16 bytes summed here.
  return p && acpi_sig_is(p, "_MP_") && p[8] == 1 && acpi_sum_ok(p, kMpPointerBytes);
}

uint32_t scan_mp(const PhysView& m, uint32_t from, uint32_t to) {
  for (uint32_t a = from; a + kMpPointerBytes <= to; a += 16) {
    if (mp_pointer_ok(m, a)) return a;
  }
  return 0;
}

}  // namespace

bool madt_cpus(const uint8_t* madt, CpuList* out) {
  *out = {};
  uint32_t len = acpi_u32(madt + 4);
  out->apic_base = acpi_u32(madt + 36);
  uint32_t at = kMadtEntries;
  // Both the type and the length byte must lie inside the table before either is read.
  while (at + 2 <= len) {
    const uint8_t* e = madt + at;
    uint32_t elen = e[1];
    // A length of 0 would keep the loop on the same entry for good, and an entry past the end
    // would be read outside the checked table.
    if (elen < 2 || at + elen > len) return false;
    if (e[0] == kMadtLapic && elen >= 8 && (acpi_u32(e + 4) & kEnabled)) add(out, e[3]);
    // x2APIC entries carry a 32-bit id; add() counts those above 254 in `more` instead of cutting
    // them to a byte.
    if (e[0] == kMadtX2apic && elen >= 16 && (acpi_u32(e + 8) & kEnabled))
      add(out, acpi_u32(e + 4));
    if (e[0] == kMadtLapicOverride && elen >= 12 && acpi_u64(e + 4) < kFourGb) {
      out->apic_base = (uint32_t)acpi_u64(e + 4);
    }
    at += elen;
  }
  // A single byte left over ends the loop with at == len - 1, which fails here. So does a table
  // whose enabled ids are all above 254.
  return at == len && out->count > 0;
}

uint32_t mp_find_pointer(const PhysView& m, uint32_t base_kb) {
  const uint8_t* w = phys_at(m, kEbdaSegmentWord, 2);
  uint32_t ebda = w ? (uint32_t)(w[0] | w[1] << 8) << 4 : 0;
  uint32_t a = 0;
  if (ebda >= 0x400 && ebda < 0xA0000) a = scan_mp(m, ebda, ebda + 1024);
  // With base_kb = 639 this scans 0x9F800 to 0x9FC00. The lower limit of 1 keeps the subtraction
  // from wrapping.
  if (!a && base_kb >= 1 && base_kb <= 640) a = scan_mp(m, (base_kb - 1) * 1024, base_kb * 1024);
  if (!a) a = scan_mp(m, 0xF0000, 0x100000);
  return a;
}

bool mp_cpus(const PhysView& m, uint32_t ptr, CpuList* out) {
  *out = {};
  const uint8_t* p = phys_at(m, ptr, kMpPointerBytes);
  // A default configuration (feature byte 1 nonzero) has no table to read.
  if (!p || p[11] != 0) return false;
  uint32_t at = acpi_u32(p + 4);
  const uint8_t* h = phys_at(m, at, kMpHeader);
  if (!h || !acpi_sig_is(h, "PCMP")) return false;
  uint32_t len = h[4] | h[5] << 8;
  // A length of at least 44 also covers the fixed fields read below, at offsets 34 and 36.
  const uint8_t* t = len >= kMpHeader ? phys_at(m, at, len) : nullptr;
  if (!t || !acpi_sum_ok(t, len)) return false;
  out->apic_base = acpi_u32(t + 36);
  uint32_t entries = t[34] | t[35] << 8;
  uint32_t off = kMpHeader;
  for (uint32_t i = 0; i < entries; i++) {
    // The entry count comes from the table, so each offset is checked before its type byte is
    // read. Two processors and one other entry end at 44 + 2 * 20 + 8 = 92.
    if (off >= len || t[off] > kMpLastType) return false;
    uint32_t elen = t[off] == kMpProcessor ? kMpProcessorBytes : kMpOtherBytes;
    if (off + elen > len) return false;
    if (t[off] == kMpProcessor && (t[off + 3] & kEnabled)) add(out, t[off + 1]);
    off += elen;
  }
  return out->count > 0;
}

CpuSource find_cpus(const PhysView& m, uint32_t rsdp_hint, uint32_t base_kb, CpuList* out) {
  *out = {};
  const uint8_t* madt = acpi_find_table(m, acpi_find_rsdp(m, rsdp_hint), "APIC", 0);
  if (madt && madt_cpus(madt, out)) return kCpusMadt;
  // A failed madt_cpus may leave some processors in `out`; mp_cpus clears it first, and the reset
  // below covers the case where neither succeeds.
  uint32_t ptr = mp_find_pointer(m, base_kb);
  if (ptr && mp_cpus(m, ptr, out)) return kCpusMpTable;
  *out = {};
  return kCpusNone;
}
