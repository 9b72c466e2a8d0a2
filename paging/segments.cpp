// The windows and their test segments: which memory each window holds
// within the memory map and the limits, and where a test sees it.
//
// Window 0 is the memory above the low image up to 4 GB, window 1 the first
// 640 KB, or all below the low image's end where that lies higher (tested
// while the image runs at its high place), windows 2 on the 2 GB slices
// from 4 GB up to the top of the memory map or of the processor's physical
// addresses, whichever is lower, each made visible at virtual 2 to 4 GB in
// turn (paging/windows.cpp).
#include "paging/segments.h"

#include "state/run_state.h"

namespace {

constexpr uint32_t kSlicePages = 0x80000;  // 2 GB in 4 KB pages
constexpr uint32_t kFourGbPage = 0x100000;
constexpr uint32_t kPaeTopPage = 0x1000000;  // 64 GB
// A pass goes through the windows up to 64 GB on every machine, windows
// without memory doing nothing, and beyond them as far as the map goes.
constexpr int32_t kPaeWindows = 32;
constexpr uint32_t kLowMemPages = 0xA0;  // 640 KB
constexpr uint32_t kPageShift = 12;
// Where a window above 4 GB is seen, and the end of the 32-bit view.
constexpr uint32_t kHighView = 0x80000000u;
constexpr uint64_t kViewTop = 1ull << 32;

}  // namespace

extern "C" {
uint32_t address_bits = kPaeAddressBits;
Window test_windows[kLowWindows] = {{0, kFourGbPage}, {0, kLowMemPages}};
}

void set_address_bits(uint32_t bits) {
  if (bits < kPaeAddressBits) bits = kPaeAddressBits;
  if (bits > kMaxAddressBits) bits = kMaxAddressBits;
  address_bits = bits;
}

uint32_t reach_pages() {
  if (!v->has_pae) return kFourGbPage;
  uint32_t bits = address_bits;
  if (bits < kPaeAddressBits || bits > kMaxAddressBits) bits = kPaeAddressBits;
  // From 44 bits on, 2^(bits - 12) pages no longer fit the page numbers.
  if (bits - kPageShift >= 32) return kTesterTopPages;
  uint32_t pages = 1u << (bits - kPageShift);
  return pages < kTesterTopPages ? pages : kTesterTopPages;
}

Window window_at(int32_t window) {
  if (window < 0 || window >= kMaxWindows) return Window{0, 0};
  if (window < kLowWindows) return test_windows[window];
  uint32_t first = kFourGbPage + (uint32_t)(window - kLowWindows) * kSlicePages;
  return Window{first, first + kSlicePages};
}

int32_t window_count() {
  uint32_t top = 0;
  for (int32_t i = 0; i < v->memmap_count && i < kMaxMemmap; i++) {
    if (v->memmap[i].end_page > top) top = v->memmap[i].end_page;
  }
  uint32_t reach = reach_pages();
  if (top > reach) top = reach;
  if (top <= kPaeTopPage) return kPaeWindows;
  return kLowWindows + (int32_t)((top - kFourGbPage + kSlicePages - 1) / kSlicePages);
}

uint32_t limit_top_pages() {
  uint32_t reach = reach_pages();
  return reach > kPaeTopPage ? reach : kPaeTopPage;
}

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

// A segment is every usable byte of a map entry inside the window and the
// limits: where the entry itself begins or ends inside a page, the bytes of
// that page the firmware did not list are left out (memmap_cut).
int32_t window_segments(int32_t window, TestSeg* out) {
  if (window < 0 || window >= window_count()) return 0;
  Window w = window_at(window);
  uint32_t s = w.first_page;
  uint32_t e = w.end_page;
  // Without PAE the windows above 4 GB cannot be mapped, nor with it the
  // slices above the processor's physical addresses: they hold nothing to
  // test, and nothing of them is counted.
  uint32_t reach = reach_pages();
  if (e > reach) e = reach;
  if (s < v->lower_limit) s = v->lower_limit;
  if (e > v->upper_limit) e = v->upper_limit;
  if (s >= e) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < v->memmap_count && i < kMaxMemmap; i++) {
    const MemRange& m = v->memmap[i];
    uint32_t a = m.start_page > s ? m.start_page : s;
    uint32_t b = m.end_page < e ? m.end_page : e;
    if (a >= b) continue;
    TestSeg& seg = out[n++];
    seg.first_page = a;
    seg.start = (uint32_t*)((uint32_t)mapping(a) + (a == m.start_page ? v->memmap_cut[i].head : 0));
    seg.end = (uint32_t*)((uint32_t)emapping(b) - (b == m.end_page ? v->memmap_cut[i].tail : 0));
  }
  return n;
}

void build_segments(int32_t window) { run.segs = window_segments(window, v->test_segs); }

// Physical addresses as 64-bit byte numbers: a window above 4 GB is seen at
// virtual 2 GB, so its view's offset is added to the window's first byte.
bool span_in_map(int32_t window, uint32_t start, uint32_t end) {
  uint32_t len = end - start;
  if (len == 0) return true;
  if (window < 0 || window >= window_count()) return false;
  // A span that passes the top of the 32-bit view (an end below its start,
  // other than 0 for the top itself) is no span of a view.
  if ((uint64_t)start + len > kViewTop) return false;
  const Window w = window_at(window);
  uint64_t lo = start;
  if (window >= 2) {
    if (start < kHighView) return false;
    lo = ((uint64_t)w.first_page << kPageShift) + (start - kHighView);
  }
  uint64_t hi = lo + len;
  uint32_t w_end = w.end_page < reach_pages() ? w.end_page : reach_pages();
  if (lo < (uint64_t)w.first_page << kPageShift || hi > (uint64_t)w_end << kPageShift) {
    return false;
  }
  for (int32_t i = 0; i < v->memmap_count && i < kMaxMemmap; i++) {
    uint64_t first = ((uint64_t)v->memmap[i].start_page << kPageShift) + v->memmap_cut[i].head;
    uint64_t last = ((uint64_t)v->memmap[i].end_page << kPageShift) - v->memmap_cut[i].tail;
    if (lo >= first && hi <= last) return true;
  }
  return false;
}
