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

// The kinds of base of the shared per-segment stage: see base_kind().
constexpr uint32_t kBaseKinds = 16;

// Segment i whole, whatever the context's slice: a base's neighbours lie
// anywhere in its segment.
Slice whole_span(const TestContext& t, int32_t i) {
  TestContext whole = t;
  whole.slices = 1;
  return span_of(whole, i);
}

// True when the word at addr lies in one of the window's segments.  The
// walk writes only there: outside them are firmware tables, device memory
// and holes, none of them ours to change.
bool in_segments(const TestContext& t, uint32_t addr) {
  for (int32_t i = 0; i < t.segs; i++) {
    Slice s = whole_span(t, i);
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
    if (align_up(whole_span(t, 0).start, kWholeRangeAlign, base) && in_segments(t, base)) {
      walk_base(t, base, last_word(whole_span(t, t.segs - 1)), value, kWholeRangeReps);
    }
    t.p1 = ~value;
    do_tick();
    if (t.bail) return false;
  }
  return true;
}

// Processors that walk bases at once must never store into one another's
// base: a store there reads as an address fault of the base's own walk.  A
// base's neighbours over the bits of the stride and above are other bases,
// so the bases walked at once are those of one kind, and the kinds are the
// syndromes of a Hamming code over those address bits (bit j of the stride
// and above counts as j + 1, the kind is the exclusive or of the set bits'
// counts): two bases of one kind differ in at least three bits.  A neighbour
// differs from its base in one bit, so no base of the kind is a neighbour of
// another; and a store folded onto another address by one faulty address
// line still lands two bits away from its base at most, never on another
// base of the kind, so each fault is found by the walk of the base it
// belongs to, with the bit that caused it, as on one processor.
uint32_t base_kind(uint32_t base, uint32_t stride) {
  uint32_t kind = 0, count = 1;
  for (uint32_t b = stride; b; b <<= 1, count++) {
    if (base & b) kind ^= count;
  }
  return kind % kBaseKinds;
}

// One sweep's walks over the bases of one kind (of every kind when the
// context tests alone): every slice-th of them, from this context's slice.
void walk_kind(TestContext& t, uint32_t stride, uint32_t value, uint32_t kind) {
  bool shared = t.phases != nullptr;
  int32_t slices = shared && t.slices > 1 ? t.slices : 1;
  int32_t turn = 0;
  for (int32_t i = 0; i < t.segs; i++) {
    Slice s = whole_span(t, i);
    uint32_t last = last_word(s), base;
    if (s.end == s.start || !align_up(s.start, stride, base)) continue;
    while (base <= last) {
      if (!shared || base_kind(base, stride) == kind) {
        if (turn == t.slice % slices) {
          walk_base(t, base, last, value, kSegmentReps);
          t.p1 = value;
        }
        turn = (turn + 1) % slices;
      }
      uint32_t next = base + stride;
      if (next < base) break;  // the top of the address space
      base = next;
    }
  }
}

// Shared out, the kinds one after the other, each ended on every processor
// before the next begins; the first processor alone ticks, as the unit's
// four ticks are the test's whole count.
bool segment_stage(TestContext& t) {
  uint32_t stride = kStride;
  if (v->memmap_count > 0 && v->memmap[v->memmap_count - 1].end_page <= kSmallMachinePages) {
    stride = kSmallStride;
  }
  uint32_t kinds = t.phases ? kBaseKinds : 1;
  t.p1 = 0;
  for (int32_t sweep = 0; sweep < 2; sweep++) {
    if (shows(t)) hprint(kPatternRow, kPatternCol, t.p1);
    uint32_t value = t.p1;
    for (uint32_t kind = 0; kind < kinds; kind++) {
      walk_kind(t, stride, value, kind);
      if (!phase_done(t)) return false;
    }
    if (shows(t)) do_tick();
    if (t.bail) return false;
    t.p1 = ~value;
  }
  return true;
}

}  // namespace

extern "C" {

// Shared out, the whole-range stage is the first processor's alone (its
// one base has neighbours in every slice) while the others wait at the
// barrier; the bases of the per-segment stage are shared among all.
void addr_tst1(TestContext& t) {
  if (t.segs <= 0) return;
  if (t.slice == 0 && !whole_range_stage(t)) return;
  if (phase_done(t)) segment_stage(t);
}

void addr_tst2(TestContext& t) {
  if (shows(t)) cprint(kPatternRow, kPatternCol, "        ");
  if (!ascend(t, [](uint32_t a, uint32_t lim) { loops().own_address_fill(a, lim); })) return;
  ascend(t, [](uint32_t a, uint32_t lim) { loops().own_address_check(a, lim); });
}
}
