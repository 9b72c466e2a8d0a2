// The address tests: walking ones over the address bits around a base, and
// every word holding its own address.
#include "algos/traversal.h"
#include "console/screen.h"
#include "errors/error.h"
#include "state/variables.h"

namespace {

constexpr uint32_t kWholeRangeAlign = 0x20000;  // 128 KB
constexpr int32_t kWholeRangeReps = 1000;
constexpr int32_t kSegmentReps = 200;
constexpr uint32_t kStride = 0x100000;          // 1 MB between per-segment bases
constexpr uint32_t kSmallStride = 0x40000;      // 256 KB on machines of 8 MB or less
constexpr uint32_t kSmallMachinePages = 0x800;  // 8 MB
constexpr uint32_t kFirstBit = 4;               // address bits 2 to 31 of word addresses

// The neighbours of one base: the addresses that differ from it in one bit.
struct Neighbours {
  int32_t n;
  uint32_t bit[30];
  uint32_t addr[30];
};

// True when the word at addr lies in one of the window's segments.  The
// walk writes only there: outside them are firmware tables, device memory
// and holes, none of them ours to change.
bool in_segments(const TestContext& t, uint32_t addr) {
  for (int32_t i = 0; i < t.segs; i++) {
    Slice s = span_of(t, i);
    if (addr - s.start < s.end - s.start) return true;
  }
  return false;
}

// The neighbours of base up to the word at last, lowest bit first.  Higher
// bits only give higher addresses, so the list ends at the first one above
// last.
void find_neighbours(const TestContext& t, uint32_t base, uint32_t last, Neighbours& nb) {
  nb.n = 0;
  for (uint32_t b = kFirstBit; b; b <<= 1) {
    uint32_t a = base | b;
    if (a == base) continue;
    if (a > last) break;
    if (!in_segments(t, a)) continue;
    nb.bit[nb.n] = b;
    nb.addr[nb.n] = a;
    nb.n++;
  }
}

// Writes value at base, then reps times the complement at every neighbour,
// each followed by a read of the base; stops after the first repetition
// that found the base changed.  p1 holds the complement meanwhile, for the
// pattern field.
void walk_base(TestContext& t, uint32_t base, uint32_t last, uint32_t value, int32_t reps) {
  Neighbours nb;
  find_neighbours(t, base, last, nb);
  Word* b = word_at(base);
  *b = value;
  t.p = (uint32_t*)base;
  t.p1 = ~value;
  for (int32_t r = 0; r < reps; r++) {
    bool failed = false;
    for (int32_t i = 0; i < nb.n; i++) {
      *word_at(nb.addr[i]) = ~value;
      uint32_t x = *b;
      if (x != value) {
        ad_err1(base, nb.bit[i], x, value);
        failed = true;
      }
    }
    if (failed) break;
  }
}

// Rounds addr up to a multiple of align (a power of two); false when that
// passes the top of the address space.
bool align_up(uint32_t addr, uint32_t align, uint32_t& out) {
  out = (addr + align - 1) & ~(align - 1);
  return out >= addr;
}

// Both sweeps of the base near the bottom of the window, walking towards
// the end of its last segment.
bool whole_range_stage(TestContext& t) {
  t.p1 = 0;
  for (int32_t sweep = 0; sweep < 2; sweep++) {
    hprint(kPatternRow, kPatternCol, t.p1);
    uint32_t value = t.p1, base;
    if (align_up(span_of(t, 0).start, kWholeRangeAlign, base) && in_segments(t, base)) {
      walk_base(t, base, last_word(span_of(t, t.segs - 1)), value, kWholeRangeReps);
    }
    t.p1 = ~value;
    do_tick();
    if (t.bail) return false;
  }
  return true;
}

bool segment_stage(TestContext& t) {
  uint32_t stride = kStride;
  if (v->memmap_count > 0 && v->memmap[v->memmap_count - 1].end_page <= kSmallMachinePages) {
    stride = kSmallStride;
  }
  t.p1 = 0;
  for (int32_t sweep = 0; sweep < 2; sweep++) {
    hprint(kPatternRow, kPatternCol, t.p1);
    uint32_t value = t.p1;
    for (int32_t i = 0; i < t.segs; i++) {
      Slice s = span_of(t, i);
      uint32_t last = last_word(s), base;
      if (s.end == s.start || !align_up(s.start, stride, base)) continue;
      while (base <= last) {
        walk_base(t, base, last, value, kSegmentReps);
        t.p1 = value;
        uint32_t next = base + stride;
        if (next < base) break;  // the top of the address space
        base = next;
      }
    }
    do_tick();
    if (t.bail) return false;
    t.p1 = ~value;
  }
  return true;
}

}  // namespace

extern "C" {

void addr_tst1(TestContext& t) {
  if (t.segs <= 0) return;
  if (whole_range_stage(t)) segment_stage(t);
}

void addr_tst2(TestContext& t) {
  if (shows(t)) cprint(kPatternRow, kPatternCol, "        ");
  if (!ascend(t, [](uint32_t a, uint32_t lim) { loops().own_address_fill(a, lim); })) return;
  ascend(t, [](uint32_t a, uint32_t lim) { loops().own_address_check(a, lim); });
}
}
