// Cleaning of the BIOS E820 table: BIOSes list ranges unsorted, overlapping
// and split; the result is a sorted list of disjoint ranges in which every
// byte has the highest type any firmware entry gave it.
#include "memmap/memmap.h"

namespace {


struct ChangePoint {
  uint64_t addr;
  const E820Entry* entry;
};

bool is_start(const ChangePoint& c) { return c.addr == c.entry->addr; }

uint32_t retype(uint32_t type, uint64_t base, int32_t all) {
  if (all) {
    if (type != kE820Reserved) return kE820Ram;
    return base <= kDeviceBase ? kE820Ram : kE820Reserved;
  }
  return type == kE820Acpi ? kE820Ram : type;
}

// Neighbours swap until a pass swaps nothing: by address, and at one
// address every start before every end, so that touching ranges of one
// type never open a gap.
void sort_points(ChangePoint* pt, int32_t n) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int32_t i = 1; i < n; i++) {
      bool lower = pt[i].addr < pt[i - 1].addr;
      bool start_first = pt[i].addr == pt[i - 1].addr && is_start(pt[i]) && !is_start(pt[i - 1]);
      if (lower || start_first) {
        ChangePoint t = pt[i];
        pt[i] = pt[i - 1];
        pt[i - 1] = t;
        swapped = true;
      }
    }
  }
}

}  // namespace

extern "C" int32_t clean_e820(const E820Entry* in, int32_t n, E820Entry* out, int32_t all) {
  if (n > kE820Max) n = kE820Max;
  if (n < 0) n = 0;
  E820Entry copy[kE820Max];
  for (int32_t i = 0; i < n; i++) {
    copy[i] = in[i];
    if (copy[i].addr + copy[i].size < copy[i].addr) return 0;
    copy[i].type = retype(copy[i].type, copy[i].addr, all);
  }

  ChangePoint pt[2 * kE820Max];
  int32_t points = 0;
  for (int32_t i = 0; i < n; i++) {
    if (copy[i].size == 0) continue;
    pt[points++] = {copy[i].addr, &copy[i]};
    pt[points++] = {copy[i].addr + copy[i].size, &copy[i]};
  }
  sort_points(pt, points);

  const E820Entry* open[kE820Max];
  int32_t open_count = 0;
  int32_t count = 0;
  uint32_t last_type = 0;
  uint64_t last_addr = 0;
  for (int32_t i = 0; i < points && count < kE820Max; i++) {
    if (is_start(pt[i])) {
      open[open_count++] = pt[i].entry;
    } else {
      for (int32_t k = 0; k < open_count; k++) {
        if (open[k] == pt[i].entry) {
          open[k] = open[--open_count];
          break;
        }
      }
    }
    uint32_t type = 0;
    for (int32_t k = 0; k < open_count; k++) {
      if (open[k]->type > type) type = open[k]->type;
    }
    if (type == last_type) continue;
    if (last_type != 0) {
      uint64_t size = pt[i].addr - last_addr;
      if (size != 0) out[count++] = {last_addr, size, last_type};
    }
    if (type != 0) last_addr = pt[i].addr;
    last_type = type;
  }
  return count;
}
