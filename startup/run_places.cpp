// The run places chosen from a memory map, and their check.  Plain code over
// the map alone: the UEFI loader runs it, and the image before it has
// adjusted its own addresses.
#include "startup/run_places.h"

#include "startup/layout.h"

namespace {

constexpr uint64_t kPage = 4096;
// Above it the page tables do not map one-to-one while paging is on.
constexpr uint64_t kPlaceTop = 0x80000000;
constexpr uint64_t kBaseTop = 0xA0000;  // 640 KB
constexpr uint64_t kHighFloor = 0x100000;

uint64_t page_up(uint64_t a) { return (a + kPage - 1) & ~(kPage - 1); }

struct Map {
  const E820Entry* e;
  uint32_t n;
};

// An entry's end; one that would wrap reaches the top.
uint64_t end_of(const E820Entry& e) {
  uint64_t end = e.addr + e.size;
  return end < e.addr ? ~0ull : end;
}

// Every byte of [start, end) in the map's RAM and in no other entry.
bool all_ram(const Map& m, uint64_t start, uint64_t end) {
  for (uint32_t i = 0; i < m.n; i++) {
    const E820Entry& e = m.e[i];
    if (e.type != kE820Ram && e.addr < end && start < end_of(e)) return false;
  }
  // Each round finds the RAM entry that holds `start` and moves past it.
  while (start < end) {
    uint64_t reach = start;
    for (uint32_t i = 0; i < m.n; i++) {
      const E820Entry& e = m.e[i];
      if (e.type == kE820Ram && e.addr <= start && start < end_of(e)) reach = end_of(e);
    }
    if (reach == start) return false;
    start = reach;
  }
  return true;
}

bool apart(uint64_t a, uint64_t a_end, uint64_t b, uint64_t b_end) {
  return a_end <= b || b_end <= a;
}

// A copy of `bytes` at `a`, with the free page after it.
bool copy_fits(const Map& m, uint64_t a, uint32_t bytes) {
  uint64_t end = a + bytes + kPage;
  return a >= kPage && a % kPage == 0 && end <= kPlaceTop && all_ram(m, a, end);
}

bool low_fits(const Map& m, uint64_t a, uint32_t bytes, uint64_t avoid_s, uint64_t avoid_e) {
  return copy_fits(m, a, bytes) && apart(a, a + bytes, avoid_s, avoid_e);
}

// The high copy lies above what it is there for: the first megabyte and
// the low copy, which are tested while it runs.
uint64_t high_floor(uint64_t low, uint32_t bytes) {
  uint64_t end = page_up(low + bytes);
  return end > kHighFloor ? end : kHighFloor;
}

bool high_fits(const Map& m, uint64_t a, uint64_t low, uint32_t bytes) {
  return a >= high_floor(low, bytes) && copy_fits(m, a, bytes);
}

bool wake_fits(const Map& m, uint64_t w, uint64_t low, uint32_t bytes) {
  return w >= kPage && w % kPage == 0 && w + kPage <= kBaseTop && all_ram(m, w, w + kPage) &&
         apart(w, w + kPage, low, low + bytes);
}

// The lowest place from `floor` on that `fits`.  The candidates are where
// free memory can begin: the floor, `extra`, the first page of each RAM
// entry and the page after each other entry.
template <typename Fits>
uint64_t lowest(const Map& m, uint64_t floor, uint64_t extra, Fits fits) {
  uint64_t best = fits(floor) ? floor : 0;
  for (uint32_t i = 0; i <= m.n; i++) {
    uint64_t a = extra;
    if (i < m.n) {
      const E820Entry& e = m.e[i];
      a = page_up(e.type == kE820Ram ? e.addr : end_of(e));
    }
    if (a >= floor && (best == 0 || a < best) && fits(a)) best = a;
  }
  return best;
}

uint32_t choose_wake(const Map& m, uint64_t low, uint32_t bytes) {
  for (uint32_t w : kWakePages) {
    if (wake_fits(m, w, low, bytes)) return w;
  }
  for (uint64_t w = kPage; w < kBaseTop; w += kPage) {
    if (wake_fits(m, w, low, bytes)) return (uint32_t)w;
  }
  return 0;
}

}  // namespace

bool choose_run_places(const E820Entry* map, uint32_t n, uint32_t bytes, uint32_t avoid_start,
                       uint32_t avoid_end, RunPlaces* out) {
  Map m = {map, n};
  *out = {};
  uint64_t low = kLowRunAddr;
  if (!low_fits(m, low, bytes, avoid_start, avoid_end)) {
    // Right after the area to avoid is a candidate too.
    low = lowest(m, kPage, page_up(avoid_end),
                 [&](uint64_t a) { return low_fits(m, a, bytes, avoid_start, avoid_end); });
    if (low == 0) return false;
  }
  uint64_t high = kHighRunAddr;
  if (!high_fits(m, high, low, bytes)) {
    uint64_t floor = high_floor(low, bytes);
    high = lowest(m, floor, floor, [&](uint64_t a) { return high_fits(m, a, low, bytes); });
  }
  *out = {(uint32_t)low, (uint32_t)high, choose_wake(m, low, bytes)};
  return true;
}

bool run_places_fit(const E820Entry* map, uint32_t n, uint32_t bytes, uint32_t avoid_start,
                    uint32_t avoid_end, const RunPlaces& p) {
  Map m = {map, n};
  return low_fits(m, p.low, bytes, avoid_start, avoid_end) &&
         (p.high == 0 || high_fits(m, p.high, p.low, bytes)) &&
         (p.wake == 0 || wake_fits(m, p.wake, p.low, bytes));
}
