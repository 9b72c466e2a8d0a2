// Builds LinuxBIOS tables in a buffer that stands for the first megabyte of
// physical memory.
#pragma once

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <vector>

#include "memmap/memmap.h"

struct LbRange {
  uint64_t start, size;
  uint32_t type;
};

struct LbRecord {
  uint32_t tag;
  std::vector<uint8_t> body;  // after the 8-byte head
};

// The one's-complement sum of RFC 1071 over an even-aligned buffer.
inline uint16_t reference_checksum(const uint8_t* p, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; i += 2) sum += p[i] | (i + 1 < n ? p[i + 1] << 8 : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint16_t)~sum;
}

inline void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

inline std::vector<uint8_t> memory_body(const std::vector<LbRange>& ranges) {
  std::vector<uint8_t> b(ranges.size() * 20);
  for (size_t i = 0; i < ranges.size(); i++) {
    memcpy(&b[i * 20], &ranges[i].start, 8);
    memcpy(&b[i * 20 + 8], &ranges[i].size, 8);
    memcpy(&b[i * 20 + 16], &ranges[i].type, 4);
  }
  return b;
}

class LowMemory {
 public:
  // 1 MB and a page: a header in the last 16 bytes below 1 MB is read whole.
  static constexpr size_t kBytes = 0x101000;
  LowMemory() {
    base_ =
        (uint8_t*)mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    lb_phys_base = (uint32_t)base_;
  }
  ~LowMemory() { munmap(base_, kBytes); }
  uint8_t* at(uint32_t addr) { return base_ + addr; }

  // Writes a valid table at addr; returns the size of its record area.
  uint32_t put_table(uint32_t addr, const std::vector<LbRecord>& records) {
    uint8_t* h = at(addr);
    uint32_t off = 24;
    for (const LbRecord& r : records) {
      put32(h + off, r.tag);
      put32(h + off + 4, 8 + (uint32_t)r.body.size());
      if (!r.body.empty()) memcpy(h + off + 8, r.body.data(), r.body.size());
      off += 8 + (uint32_t)r.body.size();
    }
    memcpy(h, "LBIO", 4);
    put32(h + 4, 24);
    put32(h + 12, off - 24);
    put32(h + 20, (uint32_t)records.size());
    seal(addr);
    return off - 24;
  }
  // Recomputes both checksums after a change.
  void seal(uint32_t addr) {
    uint8_t* h = at(addr);
    uint32_t area;
    memcpy(&area, h + 12, 4);
    if (area > kBytes - addr - 24) area = (uint32_t)(kBytes - addr - 24);
    put32(h + 16, reference_checksum(h + 24, area));
    put32(h + 8, 0);
    put32(h + 8, reference_checksum(h, 24));
  }

 private:
  uint8_t* base_;
};
