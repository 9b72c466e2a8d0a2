// Windows, test segments and the PAE view of memory above 4 GB.
//
// Window 0 is the memory above the low image up to 4 GB, window 1 the first
// 640 KB, or all below the low image's end where that lies higher (tested
// while the image runs at its high place), windows 2 to 31 the 2 GB
// slices from 4 GB to 64 GB, each made visible at virtual 2 to 4 GB in turn.
#include "paging/windows.h"

#include "hw/hw.h"
#include "paging/pagetables.h"
#include "state/run_state.h"

namespace {

constexpr uint32_t kSlicePages = 0x80000;  // 2 GB in 4 KB pages
constexpr uint32_t kFourGbPage = 0x100000;
constexpr uint32_t kLowMemPages = 0xA0;  // 640 KB
constexpr uint32_t kLargePage = 0xE3;    // present, writable, accessed, dirty, 2 MB
constexpr uint32_t kMaxSlice = 31;

}  // namespace

#define SLICE(n) \
  { kFourGbPage + ((n)-2) * kSlicePages, kFourGbPage + ((n)-1) * kSlicePages }

extern "C" {
Window test_windows[kWindows] = {
    {0, kFourGbPage}, {0, kLowMemPages}, SLICE(2),  SLICE(3),  SLICE(4),  SLICE(5),  SLICE(6),
    SLICE(7),         SLICE(8),          SLICE(9),  SLICE(10), SLICE(11), SLICE(12), SLICE(13),
    SLICE(14),        SLICE(15),         SLICE(16), SLICE(17), SLICE(18), SLICE(19), SLICE(20),
    SLICE(21),        SLICE(22),         SLICE(23), SLICE(24), SLICE(25), SLICE(26), SLICE(27),
    SLICE(28),        SLICE(29),         SLICE(30), SLICE(31),
};
uint32_t paged_window = 1;
}

#undef SLICE

void place_low_copy(uint32_t end_page) {
  test_windows[0].first_page = end_page;
  test_windows[1].end_page = end_page > kLowMemPages ? end_page : kLowMemPages;
}

uint32_t* mapping(uint32_t page) {
  if (page < kSlicePages) return (uint32_t*)(page * 4096);
  return (uint32_t*)((page * 4096) | 0x80000000u);
}

// The end of the last page before `page`: exclusive, and 0 for a segment that
// reaches the top of the 32-bit view (4 GB, or the top of the 2 to 4 GB view
// of a slice).  Walks therefore work with end - start, never with end < x.
uint32_t* emapping(uint32_t page) { return (uint32_t*)((uint32_t)mapping(page - 1) + 4096); }

uint32_t page_of(const void* ptr) {
  uint32_t pg = (uint32_t)ptr / 4096;
  if (pg < kSlicePages) return pg;
  return paged_window * kSlicePages + (pg & (kSlicePages - 1));
}

// A segment is every usable byte of a map entry inside the window and the
// limits: where the entry itself begins or ends inside a page, the bytes of
// that page the firmware did not list are left out (memmap_cut).
void build_segments(int32_t window) {
  uint32_t s = test_windows[window].first_page;
  uint32_t e = test_windows[window].end_page;
  run.segs = 0;
  // Without PAE the windows above 4 GB cannot be mapped: they hold nothing
  // to test, and nothing of them is counted.
  if (window >= 2 && !v->has_pae) return;
  if (s < v->lower_limit) s = v->lower_limit;
  if (e > v->upper_limit) e = v->upper_limit;
  if (s >= e) return;
  for (int32_t i = 0; i < v->memmap_count && i < kMaxMemmap; i++) {
    const MemRange& m = v->memmap[i];
    uint32_t a = m.start_page > s ? m.start_page : s;
    uint32_t b = m.end_page < e ? m.end_page : e;
    if (a >= b) continue;
    TestSeg& seg = v->test_segs[run.segs++];
    seg.first_page = a;
    seg.start = (uint32_t*)((uint32_t)mapping(a) + (a == m.start_page ? v->memmap_cut[i].head : 0));
    seg.end = (uint32_t*)((uint32_t)emapping(b) - (b == m.end_page ? v->memmap_cut[i].tail : 0));
  }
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
  if (!v->has_pae || i > kMaxSlice) return -1;
  // The slice is in view only while paging runs on this copy's own tables.
  bool in_view = (read_cr0() & kCr0Pg) && read_cr3() == (uint32_t)pdp;
  if (i == paged_window && in_view) return 0;
  // pd2 and pd3 lie back to back: 1024 entries for virtual 2 to 4 GB.
  for (uint32_t k = 0; k < 1024; k++) {
    uint32_t* entry = k < 512 ? &pd2[2 * k] : &pd3[2 * (k - 512)];
    entry[0] = ((i & 1) << 31) | (k << 21) | kLargePage;
    entry[1] = i >> 1;
  }
  paging_off();
  paging_on(pdp);
  paged_window = i;
  return 0;
}
