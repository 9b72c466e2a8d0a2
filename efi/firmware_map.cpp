// The firmware's memory map turned into the tester's table.
#include "efi/firmware_map.h"

namespace {

constexpr uint32_t kE820Unusable = 5;      // E820's own type for memory with errors
constexpr uint32_t kE820Pmem = 7;          // persistent memory: data kept across starts
constexpr uint64_t kBaseTop = 0xA0000;     // 640 KB
constexpr uint64_t kHighStart = 0x100000;  // 1 MB

// The E820 type of each firmware type, memory the tester may use aside.
constexpr uint32_t kTypeOf[] = {
    kE820Reserved,  // reserved
    kE820Ram,       // loader code
    kE820Ram,       // loader data
    kE820Ram,       // boot services code
    kE820Ram,       // boot services data
    kE820Reserved,  // runtime services code
    kE820Reserved,  // runtime services data
    kE820Ram,       // conventional
    kE820Unusable,  // unusable: the firmware found errors in it
    // ACPI reclaim: the tables the processors' start-up still reads, so
    // reserved rather than E820's reclaimable type, which the tester tests.
    kE820Reserved,
    kE820Nvs,       // ACPI NVS
    kE820Reserved,  // memory-mapped I/O
    kE820Reserved,  // I/O port space
    kE820Reserved,  // PAL code
    kE820Pmem,      // persistent memory
    kE820Reserved,  // unaccepted: must be accepted before use
};
constexpr uint32_t kTypes = sizeof kTypeOf / sizeof kTypeOf[0];

const EfiMemoryDescriptor& at(const FirmwareMap& fw, uintptr_t i) {
  return *(const EfiMemoryDescriptor*)(fw.base + i * fw.stride);
}

uintptr_t count(const FirmwareMap& fw) {
  if (fw.stride < sizeof(EfiMemoryDescriptor)) return 0;
  return fw.size / fw.stride;
}

// [start, end) of a descriptor; false when empty or past 2^64.
bool bounds(const EfiMemoryDescriptor& d, uint64_t* start, uint64_t* end) {
  constexpr uint64_t kMaxPages = ~0ull / kEfiPageSize;
  if (d.pages == 0 || d.pages > kMaxPages) return false;
  *start = d.physical_start;
  *end = d.physical_start + d.pages * kEfiPageSize;
  return *end > *start;
}

// Inserted in address order; returns the new count.
uint32_t insert(E820Entry* work, uint32_t n, const E820Entry& e) {
  uint32_t i = n;
  while (i > 0 && work[i - 1].addr > e.addr) {
    work[i] = work[i - 1];
    i--;
  }
  work[i] = e;
  return n + 1;
}

uint32_t join_touching(E820Entry* work, uint32_t n) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; i++) {
    if (m > 0 && work[m - 1].type == work[i].type &&
        work[m - 1].addr + work[m - 1].size == work[i].addr) {
      work[m - 1].size += work[i].size;
    } else {
      work[m++] = work[i];
    }
  }
  return m;
}

// Removes the smallest entry that is RAM (ram) or not RAM (!ram); false
// when there is none of that kind.
bool drop_smallest(E820Entry* work, uint32_t* n, bool ram) {
  uint32_t pick = *n;
  for (uint32_t i = 0; i < *n; i++) {
    if ((work[i].type == kE820Ram) != ram) continue;
    if (pick == *n || work[i].size < work[pick].size) pick = i;
  }
  if (pick == *n) return false;
  for (uint32_t i = pick + 1; i < *n; i++) work[i - 1] = work[i];
  (*n)--;
  return true;
}

// KB of RAM from `from` on without a gap, up to `limit`.
uint32_t ram_kb_from(const E820Entry* map, uint32_t n, uint64_t from, uint64_t limit) {
  uint64_t reach = from;
  for (uint32_t i = 0; i < n; i++) {
    const E820Entry& e = map[i];
    if (e.type == kE820Ram && e.addr <= reach && e.addr + e.size > reach) reach = e.addr + e.size;
  }
  if (reach > limit) reach = limit;
  uint64_t kb = (reach - from) / 1024;
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)kb;
}

// Memory the firmware keeps: what is not RAM to the tester, but memory, not
// a device's registers (those are uncached only).
bool kept_memory(const EfiMemoryDescriptor& d) {
  if (d.type == kEfiMemoryMappedIo || d.type == kEfiMemoryMappedIoPortSpace) return false;
  bool cacheable = d.attribute == 0 || (d.attribute & kEfiMemoryWb);
  return cacheable && e820_type_of(d) != kE820Ram;
}

}  // namespace

uint32_t e820_type_of(const EfiMemoryDescriptor& d) {
  uint32_t type = d.type < kTypes ? kTypeOf[d.type] : kE820Reserved;
  if (type != kE820Ram) return type;
  // Firmware that fills in no attributes at all still means ordinary RAM.
  bool cacheable = d.attribute == 0 || (d.attribute & kEfiMemoryWb);
  bool kept = d.attribute & (kEfiMemorySp | kEfiMemoryRuntime);
  return cacheable && !kept ? kE820Ram : kE820Reserved;
}

void convert_firmware_map(const FirmwareMap& fw, E820Entry* work, uint32_t work_max,
                          BootInfo& out) {
  uint32_t n = 0;
  uint64_t kept = 0;
  uintptr_t total = count(fw);
  for (uintptr_t i = 0; i < total; i++) {
    uint64_t start, end;
    if (!bounds(at(fw, i), &start, &end)) continue;
    // Held to 32 bits as it goes: no sum of damaged entries wraps.
    if (kept_memory(at(fw, i))) kept += (end - start) / 1024;
    if (kept > 0xFFFFFFFFu) kept = 0xFFFFFFFFu;
    E820Entry e = {start, end - start, e820_type_of(at(fw, i))};
    if (n == work_max) {
      out.map_faults |= kMapCut | (e.type == kE820Ram ? kMapRamDropped : 0);
      continue;
    }
    n = insert(work, n, e);
  }
  n = join_touching(work, n);
  while (n > (uint32_t)kE820Max) {
    out.map_faults |= kMapCut;
    if (drop_smallest(work, &n, false)) continue;
    drop_smallest(work, &n, true);
    out.map_faults |= kMapRamDropped;
  }
  for (uint32_t i = 0; i < n; i++) out.map[i] = work[i];
  out.map_count = n;
  out.flags |= kMbInfoMem | kMbInfoMap;
  out.mem_lower_kb = ram_kb_from(out.map, n, 0, kBaseTop);
  out.mem_upper_kb = ram_kb_from(out.map, n, kHighStart, ~0ull);
  out.firmware_kb = (uint32_t)kept;
}
