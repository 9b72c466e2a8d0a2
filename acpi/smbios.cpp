// The SMBIOS reader: entry points, the walk over the structures, the
// system, memory device and device-range structures, and the rule that
// names a device for an address.
#include "acpi/smbios.h"

#include "startup/boot_info.h"

SmbiosInfo smbios;

namespace {

constexpr uint32_t kScanFrom = 0xF0000, kScanTo = 0x100000;
constexpr uint32_t kEntry2Bytes = 31, kEntry3Bytes = 24;
constexpr uint64_t kFourGb = 1ull << 32;

constexpr uint8_t kTypeSystem = 1, kTypeDevice = 17, kTypeDeviceRange = 20, kTypeEnd = 127;
// The shortest structures that carry what is read: the 2.0 system, the 2.1
// memory device (up to its type detail) and device range.
constexpr uint8_t kSystemMin = 8, kDeviceMin = 0x15, kRangeMin = 0x13;
constexpr uint8_t kRangeExtended = 0x23;
// A device's size word: 0x7FFF sends to the extended size, bit 15 counts KB.
constexpr uint16_t kSizeUnknown = 0xFFFF, kSizeExtended = 0x7FFF, kSizeInKb = 0x8000;
constexpr uint16_t kSpeedExtended = 0xFFFF;
constexpr uint32_t kKbUnknown = 0xFFFFFFFF;

bool same(const uint8_t* p, const char* s) {
  for (; *s; s++, p++) {
    if (*p != (uint8_t)*s) return false;
  }
  return true;
}
uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Where a sound entry point says the table is.
struct Entry {
  uint64_t table;
  uint32_t len;
  uint32_t count;  // structures, 0 where the entry point gives no count
  uint8_t major, minor;
};

// A "_SM3_" entry point: its own length, at least 24 bytes, sums to 0.
bool entry3_at(const PhysView& m, uint64_t addr, Entry* e) {
  const uint8_t* p = phys_at(m, addr, kEntry3Bytes);
  if (!p || !same(p, "_SM3_") || p[6] < kEntry3Bytes) return false;
  const uint8_t* all = phys_at(m, addr, p[6]);
  if (!all || !acpi_sum_ok(all, p[6])) return false;
  *e = {acpi_u64(p + 0x10), acpi_u32(p + 0x0C), 0, p[7], p[8]};
  return true;
}

// A "_SM_" entry point: its length (31, or 30 as some 2.1 boards wrote it)
// sums to 0, and so does the "_DMI_" part from byte 16.
bool entry2_at(const PhysView& m, uint64_t addr, Entry* e) {
  const uint8_t* p = phys_at(m, addr, kEntry2Bytes);
  if (!p || !same(p, "_SM_") || p[5] < 0x1E || p[5] > kEntry2Bytes) return false;
  if (!acpi_sum_ok(p, p[5]) || !same(p + 0x10, "_DMI_") || !acpi_sum_ok(p + 0x10, 15)) return false;
  *e = {acpi_u32(p + 0x18), u16(p + 0x16), u16(p + 0x1C), p[6], p[7]};
  return true;
}

uint64_t scan(const PhysView& m, bool three) {
  Entry e;
  for (uint32_t a = kScanFrom; a < kScanTo; a += 16) {
    if (three ? entry3_at(m, a, &e) : entry2_at(m, a, &e)) return a;
  }
  return 0;
}

// Copies string `index` (from 1) of the set [set, end) into `to`,
// sanitized; index 0 is "no string".  False for an index beyond the set.
bool take_string(const uint8_t* set, const uint8_t* end, uint8_t index, char* to, uint32_t room) {
  to[0] = 0;
  if (index == 0) return true;
  const uint8_t* s = set;
  for (uint8_t k = 1; k < index && s < end; k++) {
    while (s < end && *s) s++;
    s++;
  }
  if (s >= end || *s == 0) return false;
  uint32_t n = 0;
  while (s < end && *s == ' ') s++;
  for (; s < end && *s && n + 1 < room; s++) to[n++] = *s >= 0x20 && *s <= 0x7E ? *s : '?';
  while (n > 0 && to[n - 1] == ' ') n--;
  to[n] = 0;
  return true;
}

// One structure: its formatted part p[0, len) and its strings [set, end).
struct Structure {
  const uint8_t* p;
  uint32_t len;
  const uint8_t* set;
  const uint8_t* end;
  template <uint32_t N>
  bool string(uint32_t at, char (&to)[N]) const {
    to[0] = 0;
    return at >= len || take_string(set, end, p[at], to, N);
  }
};

bool take_system(const Structure& s, SmbiosSystem& out) {
  if (s.len < kSystemMin) return false;
  return s.string(4, out.maker) & s.string(5, out.product) & s.string(7, out.serial);
}

uint32_t device_size_kb(const Structure& s) {
  uint16_t size = u16(s.p + 0x0C);
  if (size == kSizeUnknown) return kSmbiosUnknownSize;
  if (size & kSizeInKb) return size & ~kSizeInKb;
  uint32_t mb = size;
  // The marker without the extended size after it (a structure too short
  // for it) says nothing of the size.
  if (size == kSizeExtended) mb = s.len >= 0x20 ? acpi_u32(s.p + 0x1C) & 0x7FFFFFFF : 0x400000;
  return mb < 0x400000 ? mb << 10 : kSmbiosUnknownSize;
}

bool take_device(const Structure& s, SmbiosInfo& out) {
  if (s.len < kDeviceMin) return false;
  uint16_t handle = u16(s.p + 2);
  for (int32_t i = 0; i < out.dimm_count; i++) {
    if (out.dimms[i].handle == handle) return false;
  }
  if (out.dimm_count == kSmbiosMaxDimms) {
    out.dimms_more++;
    return true;
  }
  SmbiosDimm& d = out.dimms[out.dimm_count++];
  d.handle = handle;
  d.size_kb = device_size_kb(s);
  d.form = s.p[0x0E];
  d.type = s.p[0x12];
  d.speed = s.len >= 0x17 ? u16(s.p + 0x15) : 0;
  if (d.speed == kSpeedExtended) d.speed = s.len >= 0x58 ? acpi_u32(s.p + 0x54) & 0x7FFFFFFF : 0;
  // The bank's name is checked like every string, not kept.
  char bank[kSmbiosName];
  return s.string(0x10, d.locator) & s.string(0x11, bank) & s.string(0x17, d.maker) &
         s.string(0x18, d.serial) & s.string(0x1A, d.part);
}

bool take_range(const Structure& s, SmbiosInfo& out) {
  if (s.len < kRangeMin) return false;
  uint64_t start = acpi_u32(s.p + 4), end = acpi_u32(s.p + 8);
  if (start == kKbUnknown) {
    if (s.len < kRangeExtended) return false;
    start = acpi_u64(s.p + 0x13);
    end = acpi_u64(s.p + 0x1B);
  } else {
    // Kilobytes, the end naming the range's last one.
    start <<= 10;
    end = (end << 10) | 0x3FF;
  }
  if (end < start) return false;
  if (out.range_count == kSmbiosMaxRanges) {
    out.ranges_more++;
    return true;
  }
  out.ranges[out.range_count++] = {start, end, u16(s.p + 0x0C), s.p[0x11], s.p[0x12]};
  return true;
}

bool take(const Structure& s, SmbiosInfo& out) {
  switch (s.p[0]) {
    case kTypeSystem:
      return take_system(s, out.system);
    case kTypeDevice:
      return take_device(s, out);
    case kTypeDeviceRange:
      return take_range(s, out);
    default:
      return true;
  }
}

// The walk: each structure's formatted part and its string set, which ends
// in two NULs, inside the table; at most `count` of them when the entry
// point gives a count, up to the end-of-table structure.  False at the
// first fault.
bool walk(const uint8_t* t, uint32_t len, uint32_t count, SmbiosInfo& out) {
  uint32_t off = 0;
  for (uint32_t n = 0; n < kSmbiosMaxStructures; n++) {
    // A 2.x table may end at its count without an end structure.
    if (count && n == count) return true;
    if (len - off < 4) return false;
    uint32_t slen = t[off + 1];
    if (slen < 4 || slen > len - off) return false;
    uint32_t e = off + slen;
    while (e + 1 < len && !(t[e] == 0 && t[e + 1] == 0)) e++;
    if (e + 1 >= len) return false;
    if (!take({t + off, slen, t + off + slen, t + e + 1}, out)) return false;
    if (t[off] == kTypeEnd) return true;
    off = e + 2;
  }
  return false;
}

// An entry point found at `addr` (of either kind, told by the anchor).
bool entry_at(const PhysView& m, uint64_t addr, Entry* e) {
  return addr && (entry3_at(m, addr, e) || entry2_at(m, addr, e));
}

}  // namespace

void smbios_read(const PhysView& m, uint64_t hint, uint64_t hint3, SmbiosInfo* out) {
  *out = SmbiosInfo{};
  uint64_t tries[] = {hint3, hint, scan(m, true), scan(m, false)};
  bool beyond = false;
  for (uint64_t addr : tries) {
    if (addr >= m.size) {
      beyond |= addr != 0;
      continue;
    }
    Entry e;
    if (!entry_at(m, addr, &e)) continue;
    uint32_t len = e.len < kSmbiosMaxTable ? e.len : kSmbiosMaxTable;
    const uint8_t* t = phys_at(m, e.table, len);
    if (!t) {
      beyond = true;
      continue;
    }
    out->major = e.major;
    out->minor = e.minor;
    out->status = walk(t, len, e.count, *out) ? kSmbiosRead : kSmbiosDamaged;
    return;
  }
  out->status = beyond ? kSmbiosOutOfReach : kSmbiosAbsent;
}

namespace {

bool overlap(const SmbiosRange& a, const SmbiosRange& b) {
  return a.start <= b.end && b.start <= a.end;
}

int32_t device_index(const SmbiosInfo& s, uint16_t handle) {
  for (int32_t i = 0; i < s.dimm_count; i++) {
    if (s.dimms[i].handle == handle) return i;
  }
  return -1;
}

}  // namespace

int32_t smbios_dimm_of(const SmbiosInfo& s, uint64_t addr) {
  if (s.status != kSmbiosRead || s.ranges_more || s.dimms_more) return -1;
  int32_t found = -1;
  for (int32_t i = 0; i < s.range_count; i++) {
    if (addr < s.ranges[i].start || addr > s.ranges[i].end) continue;
    if (found >= 0) return -1;
    found = i;
  }
  if (found < 0) return -1;
  const SmbiosRange& r = s.ranges[found];
  if (r.position != 0 || r.depth > 1) return -1;
  for (int32_t i = 0; i < s.range_count; i++) {
    if (i != found && overlap(s.ranges[i], r)) return -1;
  }
  int32_t d = device_index(s, r.device);
  if (d < 0 || s.dimms[d].size_kb == 0) return -1;
  return d;
}

namespace {

// The texts boards leave in the serial number's place.
const char* const kPlaceholders[] = {
    "To Be Filled By O.E.M.",
    "Not Specified",
    "Default string",
    "System Serial Number",
    "Not Applicable",
    "None",
    "N/A",
    "Unknown",
    "Serial",
    "0123456789",
    "Chassis Serial Number",
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool same_text(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

}  // namespace

bool smbios_serial_known(const char* serial) {
  bool named = false;
  for (const char* c = serial; *c; c++) named |= *c != '0' && *c != ' ';
  if (!named) return false;
  for (const char* p : kPlaceholders) {
    if (same_text(serial, p)) return false;
  }
  return true;
}

void smbios_init() {
  uint64_t hint = boot_info.smbios_lo | (uint64_t)boot_info.smbios_hi << 32;
  uint64_t hint3 = boot_info.smbios3_lo | (uint64_t)boot_info.smbios3_hi << 32;
  smbios_read(phys_view(), hint, hint3, &smbios);
}

int32_t dimm_of(uint64_t phys_addr) { return smbios_dimm_of(smbios, phys_addr); }

const char* dimm_name(int32_t index) {
  return index >= 0 && index < smbios.dimm_count ? smbios.dimms[index].locator : "";
}
