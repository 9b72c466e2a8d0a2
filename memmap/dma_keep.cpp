// The block of RAM kept out of the tested map for a device's own writes.
#include "console/screen.h"
#include "memmap/memmap.h"
#include "state/variables.h"

extern "C" {
uint32_t dma_keep_page, dma_keep_pages;
}

namespace {

// Where the status line shows the reserved pages (as mem_size writes them).
constexpr int32_t kLabelRow = 10, kRsvdCol = 22;

// Removes [a, b) from entry i, splitting it where the block lies inside;
// with the table full the part above the block is left out of the test.
void cut_entry(int32_t i, uint32_t a, uint32_t b) {
  MemRange& m = v->memmap[i];
  uint32_t s = m.start_page, e = m.end_page;
  if (b <= s || a >= e) return;
  uint32_t lo = a > s ? a : s, hi = b < e ? b : e;
  v->mem_pages -= v->mem_pages >= hi - lo ? hi - lo : v->mem_pages;
  if (lo == s && hi == e) {
    // Emptied: the entries above move down over it.
    for (int32_t k = i + 1; k < v->memmap_count && k < kMaxMemmap; k++) {
      v->memmap[k - 1] = v->memmap[k];
      v->memmap_cut[k - 1] = v->memmap_cut[k];
    }
    v->memmap_count--;
  } else if (lo == s) {
    m.start_page = hi;
    v->memmap_cut[i].head = 0;
  } else {
    m.end_page = lo;
    MemCut tail = v->memmap_cut[i];
    v->memmap_cut[i].tail = 0;
    if (hi < e && v->memmap_count < kMaxMemmap) {
      int32_t n = v->memmap_count++;
      v->memmap[n] = MemRange{hi, e};
      v->memmap_cut[n] = MemCut{0, tail.tail};
    }
  }
}

}  // namespace

extern "C" {

bool in_dma_keep(uint32_t addr) {
  uint32_t page = addr / 4096;
  return dma_keep_pages && page >= dma_keep_page && page - dma_keep_page < dma_keep_pages;
}

void cut_dma_keep() {
  if (!dma_keep_pages) return;
  // From the last entry down: a split adds one at the end, a removal moves
  // the later ones, neither touches an entry still to be looked at.
  int32_t n = v->memmap_count < kMaxMemmap ? v->memmap_count : kMaxMemmap;
  for (int32_t i = n - 1; i >= 0; i--) cut_entry(i, dma_keep_page, dma_keep_page + dma_keep_pages);
  sort_memmap();
  v->rsvd_pages += dma_keep_pages;
}

uint32_t keep_dma(uint32_t pages, uint32_t align, uint32_t above, uint32_t below) {
  if (dma_keep_pages) return dma_keep_page * 4096;
  if (!pages || !align || (align & (align - 1))) return 0;
  uint32_t best = 0;
  int32_t n = v->memmap_count < kMaxMemmap ? v->memmap_count : kMaxMemmap;
  for (int32_t i = 0; i < n; i++) {
    const MemRange& m = v->memmap[i];
    uint32_t end = m.end_page < below ? m.end_page : below;
    // The last page of a cut entry holds bytes the firmware did not list.
    if (v->memmap_cut[i].tail && end == m.end_page) end--;
    if (end < pages) continue;
    uint32_t at = (end - pages) & ~(align - 1);
    uint32_t first = m.start_page + (v->memmap_cut[i].head ? 1 : 0);
    if (at < first || at < above || at + pages > end) continue;
    if (at > best) best = at;
  }
  if (!best) return 0;
  dma_keep_page = best;
  dma_keep_pages = pages;
  cut_dma_keep();
  adj_mem();
  aprint(kLabelRow, kRsvdCol, v->rsvd_pages);
  return best * 4096;
}

}  // extern "C"
