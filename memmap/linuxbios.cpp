// The LinuxBIOS table reader: finds the firmware's table in low memory and
// copies its memory ranges into mem_info.
#include "memmap/memmap.h"

extern "C" {
uint32_t lb_phys_base;
}

namespace {

constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kRecordHead = 8;
constexpr uint32_t kRangeBytes = 20;
constexpr uint32_t kTagMemory = 1;
// The table lives in low memory; a record area said to reach beyond 1 MB
// is not one.
constexpr uint32_t kLowTop = 0x100000;

struct ScanArea {
  uint32_t start, end;
};
// The first 4 KB before the BIOS area: a table at 0x500 is found first.
constexpr ScanArea kScan[] = {{0, 0x1000}, {0xF0000, 0x100000}};

const uint8_t* phys(uint32_t addr) { return (const uint8_t*)(lb_phys_base + addr); }

// Unaligned little-endian loads: the record sizes need not be multiples
// of four.
uint32_t load32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t load64(const uint8_t* p) { return (uint64_t)load32(p + 4) << 32 | load32(p); }

struct Table {
  uint32_t area;  // physical address of the record area
  uint32_t area_bytes;
};

// Whether a record starts at offset `at` of the area, and its size: it
// needs its 8-byte head, a nonzero size, and must end within the area.
bool record_at(const Table& t, uint32_t at, uint32_t& size) {
  if (t.area_bytes - at < kRecordHead) return false;
  size = load32(phys(t.area + at) + 4);
  return size != 0 && size <= t.area_bytes - at;
}

bool valid_table(uint32_t addr, Table& t) {
  const uint8_t* h = phys(addr);
  if (h[0] != 'L' || h[1] != 'B' || h[2] != 'I' || h[3] != 'O') return false;
  if (load32(h + 4) != kHeaderBytes) return false;
  if (lb_checksum(h, kHeaderBytes) != 0) return false;
  t.area = addr + kHeaderBytes;
  t.area_bytes = load32(h + 12);
  if (t.area > kLowTop || t.area_bytes > kLowTop - t.area) return false;
  if (lb_checksum(phys(t.area), t.area_bytes) != load32(h + 16)) return false;
  uint32_t records = 0;
  uint32_t size;
  for (uint32_t at = 0; at < t.area_bytes && record_at(t, at, size); at += size) records++;
  return records == load32(h + 20);
}

bool find_table(Table& t) {
  for (const ScanArea& s : kScan) {
    for (uint32_t a = s.start; a < s.end; a += 16) {
      if (valid_table(a, t)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

uint16_t lb_checksum(const uint8_t* p, uint32_t n) {
  uint32_t sum = 0;
  auto add = [&sum](uint32_t word) {
    sum += word;
    if (sum > 0xFFFF) sum -= 0xFFFF;
  };
  uint32_t i = 0;
  if (((uint32_t)p & 1) && n > 0) add(p[i++]);
  for (; i + 1 < n; i += 2) add((uint32_t)p[i] | (uint32_t)p[i + 1] << 8);
  if (i < n) add(p[i]);
  return (uint16_t)~sum;
}

int32_t query_linuxbios() {
  Table t;
  if (!find_table(t)) return 0;
  uint32_t size;
  for (uint32_t at = 0; at < t.area_bytes && record_at(t, at, size); at += size) {
    const uint8_t* r = phys(t.area + at);
    if (load32(r) != kTagMemory) continue;
    uint32_t ranges = size >= kRecordHead ? (size - kRecordHead) / kRangeBytes : 0;
    if (ranges == 0) return 1;
    if (ranges > (uint32_t)kE820Max) ranges = kE820Max;
    mem_info.e820_count = 0;
    for (uint32_t k = 0; k < ranges; k++) {
      const uint8_t* e = r + kRecordHead + k * kRangeBytes;
      E820Entry& out = mem_info.e820_table[k];
      out.addr = load64(e);
      out.size = load64(e + 8);
      out.type = load32(e + 16) == kE820Ram ? kE820Ram : kE820Reserved;
      mem_info.e820_count = k + 1;
    }
    return 1;
  }
  return 1;
}

}  // extern "C"
