// Random firmware tables through the E820 cleaning, the map build and the
// LinuxBIOS reader: nothing crashes, nothing is written outside the output,
// the map is sorted and bounded, and every usable page is accounted for.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <set>

#include "lb_table.h"
#include "memmap_fixture.h"
#include "paging/segments.h"

namespace {

// The seed is fixed, so each run sees the same inputs. State carries from one iteration to the
// next and both fuzzers draw from it: to reach iteration 500 again, run from 0, and an added or
// removed draw changes all inputs after it.
std::mt19937_64 rng(20240601);
int failures;

// Needs a variable named iter where it is used. A failed check does not leave the function, so
// later code must still guard its own indexes; the 21st failure ends the program.
#define CHECK(cond, ...)                       \
  do {                                         \
    if (!(cond)) {                             \
      fprintf(stderr, "iteration %d: ", iter); \
      fprintf(stderr, __VA_ARGS__);            \
      fprintf(stderr, "  [%s]\n", #cond);      \
      if (++failures > 20) exit(1);            \
    }                                          \
  } while (0)

// The list must not be empty, since its size is the divisor.
uint64_t pick(std::initializer_list<uint64_t> from) {
  return *(from.begin() + rng() % from.size());
}

uint64_t random_addr() {
  switch (rng() % 5) {
    case 0:
      return pick({0, 0x9FC00, 0xA0000, 0xE0000, 0xF0000, 0x100000, 0xFF000000, 0xFFFC0000,
                   0x100000000ull});
    case 1:
      return (rng() % 0x2000) << 12;  // pages below 32 MB
    case 2:
      return (rng() % 0x1000) << 20;  // megabytes below 4 GB
    case 3:
      return rng() % 0x200000000ull;
    default:
      // Any 64-bit address: with a large size the end can wrap past zero, the case in which
      // reference_clean gives up the whole table.
      return rng();
  }
}

uint64_t random_size() {
  switch (rng() % 5) {
    case 0:
      return pick({0, 1, 0x400, 0x1000, 0x10000, 0x100000});
    case 1:
      return (rng() % 0x1000) << 12;
    case 2:
      return (rng() % 0x400) << 20;
    case 3:
      return rng() % 0x1000;
    default:
      // The random shift spreads sizes over all magnitudes; a shift of 52, for example, leaves
      // less than 4096.
      return rng() >> (rng() % 64);
  }
}

std::vector<E820Entry> random_table() {
  std::vector<E820Entry> t(rng() % 33);
  for (E820Entry& e : t) {
    e.addr = random_addr();
    e.size = random_size();
    // One entry in eight gets an arbitrary 32-bit type, the rest 0 to 5.
    e.type = rng() % 8 == 0 ? (uint32_t)rng() : (uint32_t)(rng() % 6);
  }
  return t;
}

// The cleaning again, the slow way: every piece between two neighbouring
// boundaries takes the highest type of the entries covering it.
std::vector<E820Entry> reference_clean(std::vector<E820Entry> t, int32_t all) {
  std::set<uint64_t> bounds;
  for (E820Entry& e : t) {
    // A single wrapping entry voids the whole table. One that ends exactly at 2^64 wraps too, as
    // its sum is 0.
    if (e.addr + e.size < e.addr) return {};
    if (all) {
      // With all set, type 2 survives only above 0xFF000000; at exactly that address it becomes 1,
      // as does every other type.
      e.type = e.type != 2 || e.addr <= 0xFF000000 ? 1 : 2;
    } else if (e.type == 3) {
      e.type = 1;
    }
    if (e.size) {
      bounds.insert(e.addr);
      bounds.insert(e.addr + e.size);
    }
  }
  std::vector<E820Entry> out;
  for (auto b = bounds.begin(); b != bounds.end() && std::next(b) != bounds.end(); ++b) {
    uint64_t lo = *b, hi = *std::next(b);
    uint32_t type = 0;
    for (const E820Entry& e : t) {
      // An entry's own ends are boundaries, so it covers a piece wholly or not at all. Type 1 over
      // 0 to 0x3000 with type 2 over 0x1000 to 0x2000 gives pieces of type 1, 2 and 1.
      if (e.size && e.addr <= lo && e.addr + e.size >= hi) type = std::max(type, e.type);
    }
    if (type == 0) continue;
    if (!out.empty() && out.back().type == type && out.back().addr + out.back().size == lo) {
      out.back().size += hi - lo;
    } else {
      out.push_back({lo, hi - lo, type});
    }
  }
  // The cut comes after merging, so the lowest kE820Max merged runs are kept.
  if (out.size() > (size_t)kE820Max) out.resize(kE820Max);
  return out;
}

// The whole words of the usable runs as [lo, hi) in bytes, with 640 KB to
// 1 MB left out.
using Bytes = std::pair<uint64_t, uint64_t>;
std::vector<Bytes> expected_words(const std::vector<E820Entry>& runs) {
  std::vector<Bytes> out;
  for (const E820Entry& e : runs) {
    if (e.type != 1) continue;
    // The limit keeps the end page number within 32 bits.
    uint64_t lo = e.addr, hi = std::min<uint64_t>(e.addr + e.size, 0xFFFFFFFFull << 12);
    // Only an end strictly inside the hole moves: 0x9F000 to 0xC0000 becomes 0x9F000 to 0xA0000. A
    // run wholly inside, such as 0xB0000 to 0xC0000, has its ends crossed and is dropped below.
    if (lo > 0xA0000 && lo < 0x100000) lo = 0x100000;
    if (hi > 0xA0000 && hi < 0x100000) hi = 0xA0000;
    // Rounding inward can leave nothing: 0x1001 to 0x1007 becomes 0x1004 to 0x1004.
    lo = (lo + 3) & ~3ull;
    hi &= ~3ull;
    if (hi > lo) out.push_back({lo, hi});
  }
  return out;
}

// What the map says is usable: each entry's pages less its cut.
std::vector<Bytes> map_words() {
  std::vector<Bytes> out;
  for (int32_t i = 0; i < v->memmap_count; i++) {
    // Widened before the shift, since pages can lie above 4 GB. Pages 1 to 3 with head 0x10 and
    // tail 4 give 0x1010 to 0x2FFC.
    out.push_back({((uint64_t)v->memmap[i].start_page << 12) + v->memmap_cut[i].head,
                   ((uint64_t)v->memmap[i].end_page << 12) - v->memmap_cut[i].tail});
  }
  return out;
}

void fuzz_e820(int iter) {
  std::vector<E820Entry> t = random_table();
  int32_t all = rng() % 2;

  // The two spare entries hold a pattern that clean_e820 must leave alone.
  E820Entry out[kE820Max + 2];
  memset(out, 0xA5, sizeof out);
  int32_t n = clean_e820(t.data(), (int32_t)t.size(), out, all);
  std::vector<E820Entry> ref = reference_clean(t, all);
  CHECK(n >= 0 && n <= kE820Max, "count %d", n);
  CHECK(std::vector<E820Entry>(out, out + n) == ref, "cleaned %d entries, reference %zu", n,
        ref.size());
  const uint8_t* guard = (const uint8_t*)&out[kE820Max];
  for (size_t i = 0; i < 2 * sizeof(E820Entry); i++) CHECK(guard[i] == 0xA5, "wrote past out");
  for (int32_t i = 1; i < n; i++) {
    CHECK(out[i].addr >= out[i - 1].addr + out[i - 1].size, "cleaned ranges overlap");
  }

  reset_memmap_state();
  firmware = 1;
  memsz_mode = all ? 2 : 1;
  set_answer(t, (uint32_t)(rng() % 0x400000), (uint32_t)(rng() % 0x10000));
  // Comes after set_answer, so that the garbled count stands.
  if (rng() % 16 == 0) mem_info.e820_count = (uint32_t)rng();  // a garbled count
  memset(v->test_segs, 0x5A, sizeof v->test_segs);
  v->has_pae = 1;
  set_address_bits(kMaxAddressBits);
  mem_size();
  CHECK(v->memmap_count >= 0 && v->memmap_count <= kMaxMemmap, "memmap_count %d", v->memmap_count);
  const uint8_t* segs_bytes = (const uint8_t*)v->test_segs;
  for (size_t i = 0; i < sizeof v->test_segs; i++) {
    CHECK(segs_bytes[i] == 0x5A, "wrote past memmap");
  }
  std::vector<MemRange> map = memmap_now();
  std::vector<Bytes> words = map_words();
  for (size_t i = 0; i < words.size(); i++) {
    CHECK(words[i].first < words[i].second &&
              words[i].second - words[i].first <=
                  ((uint64_t)(map[i].end_page - map[i].start_page) << 12),
          "cut larger than the entry");
    CHECK(i == 0 || words[i].first >= words[i - 1].second, "map unsorted or overlapping");
  }
  // The reference starts from fw_e820 and e820_nr as mem_size left them, not from t, because the
  // count may have been garbled.
  std::vector<E820Entry> cleaned =
      reference_clean(std::vector<E820Entry>(fw_e820, fw_e820 + e820_nr), all);
  if (cleaned.empty()) {
    // The count is tested first, so map is indexed only when it has both entries.
    CHECK(v->memmap_count == 2 && map[0].end_page == 0xA0 && map[1].start_page == 0x100,
          "no E820: expected the E801/E88 map");
  } else {
    CHECK(words == expected_words(cleaned), "usable words not accounted for: %zu entries",
          map.size());
  }
  // The map counts all of it; the tested range only what the processor
  // reaches (the widest processor: the tester's own top).
  uint32_t pages = 0, reached = 0;
  uint64_t reach = (uint64_t)reach_pages() << 12;
  for (const Bytes& w : words) {
    // Each entry is rounded down to whole pages by itself before adding: 0x1800 to 0x3000 counts
    // as one page, and two half pages in separate entries count as none.
    pages += (uint32_t)((w.second - w.first) >> 12);
    if (w.first < reach) reached += (uint32_t)((std::min(w.second, reach) - w.first) >> 12);
  }
  CHECK(v->mem_pages == pages && v->range_pages == reached, "page totals %u %u, map %u, reached %u",
        v->mem_pages, v->range_pages, pages, reached);
}

LowMemory* low;

void fuzz_linuxbios(int iter) {
  static const uint32_t kPlaces[] = {0x500, 0xFE0, 0xF0000, 0xFFF00};
  uint32_t at = kPlaces[rng() % 4];
  std::vector<LbRecord> records(rng() % 4);
  for (LbRecord& r : records) {
    if (rng() % 2) {
      std::vector<LbRange> ranges(rng() % 40);
      for (LbRange& x : ranges) x = {random_addr(), random_size(), (uint32_t)(rng() % 4)};
      r = {1, memory_body(ranges)};
    } else {
      // The type can be 1 here too, giving a memory record whose body is filler.
      r = {(uint32_t)(rng() % 8), std::vector<uint8_t>(rng() % 64, (uint8_t)rng())};
    }
  }
  uint32_t area = 0;
  for (const LbRecord& r : records) area += 8 + (uint32_t)r.body.size();
  // From 0xFFF00 only 256 bytes remain below 1 MB, so records totalling more than 232 bytes move
  // the table down.
  if (at + 24 + area > 0x100000) at = 0xF0000;
  uint32_t bytes = 24 + area;
  low->put_table(at, records);
  for (int k = (int)(rng() % 4); k > 0; k--) {
    uint32_t off = (uint32_t)(rng() % bytes);
    low->at(at)[off] = (uint8_t)rng();
  }
  // Sealing follows the damage so that it works on the bytes as they now stand.
  if (rng() % 2) low->seal(at);
  // Copied after the last change to the table, so that any difference found later comes from the
  // calls under test.
  std::vector<uint8_t> before(low->at(0), low->at(0x1000));
  std::vector<uint8_t> before_high(low->at(0xF0000), low->at(0x100000));

  // The pattern shows whether the reader stored anything: a count still 0x77777777 is taken as
  // untouched.
  memset(&mem_info, 0x77, sizeof mem_info);
  int32_t r = query_linuxbios();
  CHECK(r == 0 || r == 1, "returned %d", r);
  bool touched = mem_info.e820_count != 0x77777777u;
  CHECK(r == 1 || !touched, "no table, yet mem_info changed");
  if (touched) {
    CHECK(mem_info.e820_count <= (uint32_t)kE820Max, "%u ranges", mem_info.e820_count);
    // Bounded again because a failed CHECK carries on, and a bad count would run off the table.
    for (uint32_t i = 0; i < mem_info.e820_count && i < (uint32_t)kE820Max; i++) {
      CHECK(mem_info.e820_table[i].type == 1 || mem_info.e820_table[i].type == 2, "type %u",
            mem_info.e820_table[i].type);
    }
    reset_memmap_state();
    firmware = 2;
    memsz_mode = 1 + (int32_t)(rng() % 2);
    mem_size();
    CHECK(v->memmap_count >= 0 && v->memmap_count <= kMaxMemmap, "memmap_count %d",
          v->memmap_count);
    for (int32_t i = 1; i < v->memmap_count; i++) {
      CHECK(v->memmap[i].start_page >= v->memmap[i - 1].start_page, "map unsorted");
    }
  }
  CHECK(std::equal(before.begin(), before.end(), low->at(0)) &&
            std::equal(before_high.begin(), before_high.end(), low->at(0xF0000)),
        "the reader wrote into the table");
  // Clears the table so that the next iteration, which may place its own elsewhere, does not leave
  // this one to be found.
  memset(low->at(at), 0, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number gives 0 runs and a successful exit.
  int runs = argc > 1 ? atoi(argv[1]) : 20000;
  LowMemory memory;
  low = &memory;
  for (int iter = 0; iter < runs; iter++) {
    fuzz_e820(iter);
    fuzz_linuxbios(iter);
  }
  printf("%d runs, %d failures\n", runs, failures);
  return failures ? 1 : 0;
}
