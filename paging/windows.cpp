// The PAE view of memory above 4 GB: the 2 GB slice of a window above 4 GB
// made visible at virtual 2 to 4 GB, and pointers in that view taken back
// to physical pages.
#include "paging/windows.h"

#include "hw/hw.h"
#include "paging/pagetables.h"
#include "state/run_state.h"

namespace {

constexpr uint32_t kSlicePages = 0x80000;  // 2 GB in 4 KB pages
constexpr uint32_t kLargePage = 0xE3;      // present, writable, accessed, dirty, 2 MB
constexpr uint64_t kLargePageMask = (1u << 21) - 1;

}  // namespace

extern "C" {
uint32_t paged_window = 1;
}

uint64_t large_page_entry(uint64_t phys, uint32_t bits) {
  if (bits > kMaxAddressBits || (phys & kLargePageMask)) return 0;
  if (phys >> bits) return 0;
  return phys | kLargePage;
}

uint32_t page_of(const void* ptr) {
  uint32_t pg = (uint32_t)ptr / 4096;
  if (pg < kSlicePages) return pg;
  return paged_window * kSlicePages + (pg & (kSlicePages - 1));
}

// Only PAE paging is ever turned on, so CR4 exists whenever PG is set; the
// state is read from the processor, not remembered, so that a view left
// over from an earlier unit cannot survive.
void paging_off() {
  paged_window = 1;
  uint32_t cr0 = read_cr0();
  if (!(cr0 & kCr0Pg)) return;
  write_cr0(cr0 & ~kCr0Pg);
  write_cr4(read_cr4() & ~(kCr4Pse | kCr4Pae));
}

void paging_on(const void* table) {
  if (!v->has_pae) return;
  write_cr3((uint32_t)table);
  write_cr4(read_cr4() | kCr4Pae);
  write_cr0(read_cr0() | kCr0Pg);
}

int32_t map_page(uint32_t page) {
  uint32_t i = page / kSlicePages;
  // Slices 0 and 1 are the low 4 GB, seen one-to-one with paging off;
  // window 0 spans both, so paging must be off, not merely low 2 GB mapped.
  if (i <= 1) {
    paging_off();
    return 0;
  }
  if (!v->has_pae || page >= reach_pages()) return -1;
  // The slice is in view only while paging runs on this copy's own tables.
  bool in_view = (read_cr0() & kCr0Pg) && read_cr3() == (uint32_t)pdp;
  if (i == paged_window && in_view) return 0;
  // pd2 and pd3 lie back to back: 1024 entries for virtual 2 to 4 GB.
  for (uint32_t k = 0; k < 1024; k++) {
    uint32_t* entry = k < 512 ? &pd2[2 * k] : &pd3[2 * (k - 512)];
    uint64_t e = large_page_entry(((uint64_t)i << 31) + ((uint64_t)k << 21), address_bits);
    entry[0] = (uint32_t)e;
    entry[1] = (uint32_t)(e >> 32);
  }
  paging_off();
  paging_on(pdp);
  paged_window = i;
  return 0;
}
