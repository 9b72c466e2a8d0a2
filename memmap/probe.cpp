// Memory sizing by probing: one word per 16 KB is complemented and read
// back, from the end of the image up to where the address space wraps.
#include "memmap/memmap.h"
#include "paging/cache.h"
#include "startup/image_symbols.h"
#include "state/variables.h"

// The caches go on for the probe; where the cache code is not linked in (a
// host test of the probe alone), they stay as they are.
#pragma weak set_cache

namespace {

uint32_t machine_read(uint32_t addr) { return *(volatile uint32_t*)addr; }
void machine_write(uint32_t addr, uint32_t value) { *(volatile uint32_t*)addr = value; }

constexpr uint32_t kStep = 16 * 1024;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kVgaStart = 0xA0000;
constexpr uint32_t kBiosEnd = 0xFFFFF;
constexpr uint32_t kMegabyte = 0x100000;
constexpr uint32_t kTopLimit = 0xFFFFFFFC;  // the last word of the 4 GB space
// 8192 steps of 16 KB: after 128 MB without RAM the search gives up.
constexpr int32_t kSearchSteps = 8192;

// RAM holds the complement: every byte read back differs from the first
// read.  The complement stays in place.
bool probe(uint32_t addr) {
  // The kept block is RAM the controller writes: not written here.
  if (in_dma_keep(addr)) return true;
  uint32_t before = probe_mem.read(addr);
  probe_mem.write(addr, ~before);
  uint32_t diff = probe_mem.read(addr) ^ before;
  for (int32_t b = 0; b < 4; b++) {
    if (((diff >> (8 * b)) & 0xFF) == 0) return false;
  }
  return true;
}

bool in_hole(uint32_t p) { return p >= kVgaStart && p <= kBiosEnd; }

// Where the memory decoder drops address bits, probe_mark is seen again a
// power of two above itself; everything from there on is an alias.
uint32_t wrap_limit() {
  uint32_t mark = (uint32_t)&probe_mark;
  for (uint32_t d = kMegabyte; d != 0; d <<= 1) {
    if (probe_mem.read(mark + d) == kProbeMark) return d - 1;
  }
  return kTopLimit;
}

struct Probe {
  uint32_t limit, end, p;
  int32_t count;
  uint32_t start;  // page where the open entry starts, 0 with none open

  bool done() const { return p >= limit || p < end; }
  // Ends the open entry; one that would hold no page is dropped.
  void close(uint32_t end_page) {
    if (end_page > start) {
      v->memmap[count] = {start, end_page};
      v->mem_pages += end_page - start;
      count++;
    }
    start = 0;
  }
  // Follows RAM from p until the probe fails or the hole is reached.
  // Returns false when the end of the space is reached with the entry open.
  bool scan() {
    for (;;) {
      if (in_hole(p)) {
        close(kVgaStart / kPage);
        p = kMegabyte;
        return true;
      }
      if (!probe(p)) {
        close(p / kPage);
        return true;
      }
      p += kStep;
      if (done()) return false;
    }
  }
  // Looks for the next RAM; true when an entry was opened.
  bool search() {
    int32_t misses = 0;
    while (!done()) {
      if (in_hole(p)) {
        p = kMegabyte;
        if (done()) break;
      }
      if (probe(p)) {
        start = p / kPage;
        p += kStep;
        return true;
      }
      if (++misses == kSearchSteps) return false;
      p += kStep;
    }
    return false;
  }
};

}  // namespace

extern "C" {

uint32_t probe_mark = kProbeMark;
ProbeMemory probe_mem = {machine_read, machine_write};

void mem_probe() {
  Probe pr;
  pr.limit = wrap_limit();
  if (set_cache) set_cache(1);
  pr.end = image_start() + image_size();
  pr.p = (pr.end + kPage - 1) & ~(kPage - 1);
  pr.count = 0;
  pr.start = pr.p / kPage;
  if (!pr.done()) {
    while (pr.scan() && pr.count < kMaxMemmap && pr.search() && !pr.done()) {
    }
  }
  if (pr.start != 0 && pr.count < kMaxMemmap) pr.close(pr.limit / kPage);
  v->memmap_count = pr.count;
}

}  // extern "C"
