// The wide loops against the word loops: for every pass, over segments whose
// starts and ends miss the 16- and 64-byte boundaries, the same memory
// afterwards, the same result and the same reports in the same order, with
// and without injected faults.  Then the generator's lanes over awkward
// seeds, and the address register a parity error would find when a wide
// loop stops at an inaccessible page.
#include <algorithm>
#include <set>
#include <thread>

#include "algos/slices.h"
#include "algos/wide_loops.h"
#include "check/unit/algorithm_fixture.h"
#include "check/unit/guard_page.h"

// ESI at each report: the block move test's parity handler names the address
// in it, and an NMI may come while a loop reports.  Read first thing, while
// it still holds the caller's value (the register is the caller's to keep).
namespace {
std::vector<uint32_t> esi_at_report;
}
extern "C" void pair_mismatch(uint32_t addr, uint32_t first, uint32_t second) {
  uint32_t esi;
  asm volatile("" : "=S"(esi));
  esi_at_report.push_back(esi - addr);
  rec::reports.push_back({'p', addr, first, second, 0});
}

namespace {

constexpr uint32_t kGood = 0x3C3C3C3C, kNext = 0x96969696, kRot = 0x80000011;

uint32_t rotl(uint32_t x, uint32_t n) { return n % 32 ? x << n % 32 | x >> (32 - n % 32) : x; }
uint32_t rotr(uint32_t x, uint32_t n) { return n % 32 ? x >> n % 32 | x << (32 - n % 32) : x; }
uint32_t noise(uint32_t k) { return k * 0x9E3779B9u ^ 0xA5A5A5A5u; }

// The mapped windows and the segments in them.  Address 0 and the last
// pages below 4 GB cannot be mapped in a 32-bit process (the kernel keeps
// them); the lowest and highest mappable pages stand for them.
struct Region {
  uint32_t start, bytes;
};
constexpr Region kRegions[] = {{0x1000, 0x8000}, {0x30000000, 0x10000}, {0xFFFF0000, 0xE000}};
struct Shape {
  const char* name;
  uint32_t start, end;
};
const Shape kShapes[] = {
    {"from the lowest page", 0x1000, 0x1000 + 0x2F3C},
    {"one word", 0x30000110, 0x30000114},
    {"inside a block", 0x30000144, 0x3000017C},
    {"across one boundary", 0x30000174, 0x30000190},
    {"odd head and tail", 0x30000144, 0x30001FF8},
    {"whole blocks", 0x30001000, 0x30004000},
    {"windows and more", 0x3000200C, 0x3000200C + 3 * 8192 + 0x7C4},
    {"just below the top of the mapped space", 0xFFFF0104, 0xFFFFDFF4},
};

// One pass of one loop: what each word holds before it, and the loop run
// over [a, end) as word loop or wide loop; the result folds in what the
// loop returns or leaves in its state.
struct RunArgs {
  uint32_t a, end, n;  // n words
};
struct PassCase {
  const char* name;
  bool faults;  // a reading pass: changed words must be reported
  uint32_t (*before)(uint32_t k, const RunArgs&);
  uint64_t (*run)(int set, const RunArgs&);
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// The sets by number, as wide_loops holds it: word, SSE2, AVX2.  The AVX2
// set needs a host that has AVX2 (its operating system sets XCR0).
const WordLoops& loops(int set) {
  static const WordLoops* const kSets[] = {&loops_word, &loops_sse2, &loops_avx2};
  return *kSets[set];
}
std::vector<int> wide_sets() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return {1, 2};
  printf("no AVX2 on this host: the AVX2 set left out\n");
  return {1};
}

// The generator's values from kSeed, word by word, for the random passes.
constexpr RandState kSeed = {0x1F123BB5, 0x159A55E5, 18000, 30903};
std::vector<uint32_t> rand_values(RandState s, uint32_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t& x : v) x = rand_step(s.high, s.low);
  return v;
}
std::vector<uint32_t> values;  // rand_values(kSeed, n) of the current shape

uint64_t random_run(int wide, const RunArgs& r, int32_t check, uint32_t flip) {
  RandState s = kSeed;
  if (check) {
    loops(wide).random_check(r.a, r.end, &s, flip);
  } else {
    loops(wide).random_fill(r.a, r.end, &s);
  }
  return (uint64_t)s.high << 32 | s.low;
}
// The copies: the lower half onto the upper, the upper onto the lower, and
// three words up over itself (which the word loop's rep movsl smears).
uint32_t half(const RunArgs& r) { return r.n / 2; }
uint64_t copy_run(int wide, uint32_t dst, uint32_t src, uint32_t n) {
  loops(wide).copy_words(dst, src, n);
  return 0;
}

const PassCase kPasses[] = {
    {"fill_words", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) { return loops(w).fill_words(r.a, r.end, kGood), 0ull; }},
    {"check_words", true, [](uint32_t, const RunArgs&) { return kGood; },
     [](int w, const RunArgs& r) { return loops(w).check_words(r.a, r.end, kGood), 0ull; }},
    {"invert_up", true, [](uint32_t, const RunArgs&) { return kGood; },
     [](int w, const RunArgs& r) { return loops(w).invert_up(r.a, r.end, kGood, kNext), 0ull; }},
    {"invert_down", true, [](uint32_t, const RunArgs&) { return kGood; },
     [](int w, const RunArgs& r) {
       return loops(w).invert_down(r.a, r.end - 4, kGood, kNext), 0ull;
     }},
    {"rotate_fill", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) { return (uint64_t)loops(w).rotate_fill(r.a, r.end, kRot); }},
    {"rotate_up", true, [](uint32_t k, const RunArgs&) { return rotl(kRot, k); },
     [](int w, const RunArgs& r) { return (uint64_t)loops(w).rotate_up(r.a, r.end, kRot); }},
    {"rotate_down", true, [](uint32_t k, const RunArgs& r) { return ~rotr(kRot, r.n - 1 - k); },
     [](int w, const RunArgs& r) { return (uint64_t)loops(w).rotate_down(r.a, r.end - 4, kRot); }},
    {"random_fill", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) { return random_run(w, r, 0, 0); }},
    {"random_check 0", true, [](uint32_t k, const RunArgs&) { return values[k]; },
     [](int w, const RunArgs& r) { return random_run(w, r, 1, 0); }},
    {"random_check 1", true, [](uint32_t k, const RunArgs&) { return ~values[k]; },
     [](int w, const RunArgs& r) { return random_run(w, r, 1, 0xFFFFFFFF); }},
    {"own_address_fill", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) { return loops(w).own_address_fill(r.a, r.end), 0ull; }},
    {"own_address_check", true, [](uint32_t k, const RunArgs& r) { return r.a + 4 * k; },
     [](int w, const RunArgs& r) { return loops(w).own_address_check(r.a, r.end), 0ull; }},
    {"others_fill k 0 offset 0", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) {
       return (uint64_t)loops(w).others_fill(r.a, r.end, 0, 0, kGood);
     }},
    {"others_fill k 7 offset 3", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) {
       return (uint64_t)loops(w).others_fill(r.a, r.end, 7, 3, kGood);
     }},
    {"others_fill k 19 offset 18", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) {
       return (uint64_t)loops(w).others_fill(r.a, r.end, 19, 18, kGood);
     }},
    {"others_fill k 4 offset 17", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) {
       return (uint64_t)loops(w).others_fill(r.a, r.end, 4, 17, kGood);
     }},
    {"block_fill", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) { return loops(w).block_fill(r.a, r.end), 0ull; }},
    {"copy_words up", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) { return copy_run(w, r.end - 4 * half(r), r.a, half(r)); }},
    {"copy_words down", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) { return copy_run(w, r.a, r.end - 4 * half(r), half(r)); }},
    {"copy_words over itself", false, [](uint32_t k, const RunArgs&) { return noise(k); },
     [](int w, const RunArgs& r) { return r.n > 3 ? copy_run(w, r.a + 12, r.a, r.n - 3) : 0ull; }},
    {"pair_check", true, [](uint32_t k, const RunArgs&) { return noise(k / 2); },
     [](int w, const RunArgs& r) { return loops(w).pair_check(r.a, r.end), 0ull; }},
};

// Words to change in one run: none; each word of one block on its own
// (each of the four words of each 16-byte step); two in one block, in one
// step and in two; the first and the last word of the segment; two words
// further on (in the random passes' later windows).
std::vector<std::set<uint32_t>> fault_sets(const RunArgs& r) {
  std::vector<std::set<uint32_t>> sets = {{}, {0, r.n - 1}, {r.n / 2, r.n * 3 / 4}};
  uint32_t block = (r.a + 64 + 63) & ~63u;  // a whole block past the first
  if (block - r.a + 64 <= 4 * r.n) {
    uint32_t k = (block - r.a) / 4;
    for (uint32_t i = 0; i < 16; i++) sets.push_back({k + i});
    sets.push_back({k + 2, k + 13});
    sets.push_back({k + 5, k + 6});
  }
  return sets;
}

struct Outcome {
  std::vector<uint32_t> memory;
  std::vector<Report> reports;
  uint64_t result;
};

class WideLoops : public AlgorithmTest, public ::testing::WithParamInterface<PassCase> {
 protected:
  void SetUp() override {
    AlgorithmTest::SetUp();
    for (const Region& g : kRegions) {
      void* m = mmap((void*)g.start, g.bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      mapped_.push_back(m == (void*)g.start);
      if (mapped_.back()) maps_.push_back({g.start, g.bytes});
    }
  }
  // The stack of a 32-bit process lies at a random place in the top 8 MB
  // and may take the top region; its shape is then left out.
  bool usable(const Shape& s) {
    for (size_t i = 0; i < std::size(kRegions); i++) {
      if (s.start - kRegions[i].start < kRegions[i].bytes) return mapped_[i];
    }
    return false;
  }
  std::vector<bool> mapped_;
  // The words from 256 bytes below the segment to 256 bytes above it, as
  // far as the region reaches.
  static std::pair<uint32_t, uint32_t> around(const Shape& s) {
    for (const Region& g : kRegions) {
      if (s.start - g.start < g.bytes) {
        return {std::max(g.start, s.start - 256), std::min(g.start + g.bytes, s.end + 256)};
      }
    }
    return {s.start, s.end};
  }
  Outcome run(int wide, const Shape& s, const RunArgs& r, const std::set<uint32_t>& faults) {
    auto [lo, hi] = around(s);
    for (uint32_t a = lo; a != hi; a += 4) word(a) = 0x5A5A5A5A ^ a;
    for (uint32_t k = 0; k < r.n; k++) {
      word(r.a + 4 * k) = GetParam().before(k, r) ^ (faults.count(k) ? 1u << (k * 7 % 32) : 0);
    }
    rec::reports.clear();
    esi_at_report.clear();
    Outcome o;
    o.result = GetParam().run(wide, r);
    o.reports = rec::reports;
    for (uint32_t a = lo; a != hi; a += 4) o.memory.push_back(word(a));
    return o;
  }
};

TEST_P(WideLoops, AsTheWordLoop) {
  const PassCase& c = GetParam();
  for (const Shape& s : kShapes) {
    if (!usable(s)) {
      printf("%s: not mapped, left out\n", s.name);
      continue;
    }
    RunArgs r = {s.start, s.end, (s.end - s.start) / 4};
    values = rand_values(kSeed, r.n);
    auto sets = c.faults ? fault_sets(r) : std::vector<std::set<uint32_t>>{{}};
    for (int set : wide_sets()) {
      for (const auto& faults : sets) {
        SCOPED_TRACE(testing::Message()
                     << s.name << ", " << faults.size() << " changed words from "
                     << (faults.empty() ? 0 : *faults.begin()) << ", set " << set);
        Outcome want = run(0, s, r, faults);
        Outcome got = run(set, s, r, faults);
        ASSERT_EQ(got.result, want.result);
        ASSERT_EQ(got.reports, want.reports);
        ASSERT_TRUE(got.memory == want.memory) << "memory differs";
        // The word loop reports each changed word once (a pair once per
        // word), which makes the comparison above a test of the wide loop's
        // reports too.
        if (c.name == std::string("pair_check")) {
          // The pair reported, or the word after it in the word loop.
          for (uint32_t d : esi_at_report) ASSERT_LE(d, 8u);
          continue;
        }
        ASSERT_EQ(want.reports.size(), faults.size());
        for (const Report& rep : want.reports) ASSERT_TRUE(faults.count((rep.addr - r.a) / 4));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, WideLoops, ::testing::ValuesIn(kPasses), [](const auto& info) {
  std::string n = info.param.name;
  std::replace(n.begin(), n.end(), ' ', '_');
  return n;
});

// Seeds the lanes cannot start from go word by word until the generator
// reaches its cycle: a state whose carry is not below the multiplier (a
// fresh 32-bit seed), and the fixed points 0 and m (from 2m, say).  The
// values, the state afterwards and a reported word must come out as the
// word loop's.
TEST_F(AlgorithmTest, WideRandomFromEverySeed) {
  constexpr uint32_t kA = 0x30000004, kEnd = kA + 5 * 8192 + 0x11C;
  map(0x30000000, 0xC000);
  constexpr uint32_t kMh = 18000u * 65536 - 1, kMl = 30903u * 65536 - 1;
  const uint32_t seeds[][2] = {{0x1F123BB5, 0x159A55E5},
                               {0xFFFFFFFF, 0xFFFFFFF0},
                               {kMh, kMl},
                               {kMh - 1, kMl - 1},
                               {1, 1},
                               {2 * kMh, 7},
                               {0, 0x12345678},
                               {kMh + 1, kMl + 1}};
  for (const auto& seed : seeds) {
    SCOPED_TRACE(testing::Message() << std::hex << seed[0] << " " << seed[1]);
    std::vector<uint32_t> mem[3];
    RandState after[3];
    std::vector<Report> reports[3];
    std::vector<int> sets = wide_sets();
    sets.insert(sets.begin(), 0);
    for (int wide : sets) {
      RandState s = {seed[0], seed[1], 18000, 30903};
      loops(wide).random_fill(kA, kEnd, &s);
      word(kA + 4 * 1500) ^= 0x10;  // the check expects the complement
      for (uint32_t a = kA; a != kEnd; a += 4) word(a) = ~word(a);
      s = {seed[0], seed[1], 18000, 30903};
      rec::reports.clear();
      loops(wide).random_check(kA, kEnd, &s, 0xFFFFFFFF);
      reports[wide] = rec::reports;
      after[wide] = s;
      for (uint32_t a = kA; a != kEnd; a += 4) mem[wide].push_back(word(a));
    }
    for (size_t i = 1; i < sets.size(); i++) {
      int w = sets[i];
      EXPECT_EQ(after[w].high, after[0].high) << "set " << w;
      EXPECT_EQ(after[w].low, after[0].low) << "set " << w;
      EXPECT_EQ(reports[w], reports[0]) << "set " << w;
      EXPECT_TRUE(mem[w] == mem[0]) << "set " << w;
    }
    EXPECT_EQ(reports[0].size(), 1u);
    RandState s = {seed[0], seed[1], 18000, 30903};
    for (uint32_t k = 0; k < (kEnd - kA) / 4; k++) {
      uint32_t v = rand_step(s.high, s.low);
      ASSERT_EQ(mem[1][k], v) << "word " << k;  // the complement of v ^ ~0
    }
  }
}

// Processors sharing a segment run the random passes at once, each over its
// slice with its slice's own generator (rand_of), seeded as movinvr seeds
// it: every word gets the value of its slice's sequence, whatever the
// others do meanwhile (values computed ahead into a buffer that two of them
// shared would show here), and a changed word is reported as the word loop
// reports it.  Slices of one to four processors, a chunk boundary inside
// each; seeds that the lanes take at once, one they reach only after some
// words (a carry above the multiplier), and a zero that keeps its half.
TEST_F(AlgorithmTest, WideRandomOnEveryProcessorAsTheWordGenerator) {
  constexpr uint32_t kBase = 0x31000000, kA = kBase + 0x4F0, kEnd = kBase + 0x100000 - 60;
  map(kBase, 0x101000);
  const uint32_t seeds[][2] = {{0x1F123BB5, 0x159A55E5}, {0xFFFFFFFF, 0x2468ACE1}, {0, 0x7654321}};
  for (int set : wide_sets()) {
    for (int32_t n = 1; n <= 4; n++) {
      for (const auto& seed : seeds) {
        SCOPED_TRACE(testing::Message() << "set " << set << ", " << n << " processors, seed "
                                        << std::hex << seed[0] << " " << seed[1]);
        RandState* g[4];
        RandState start[4];
        Slice part[4];
        for (int32_t k = 0; k < n; k++) {
          TestContext c{};
          c.slice = k, c.slices = n;
          g[k] = &rand_of(c);
          rand_seed_of(*g[k], seed[0] ^ (uint32_t)k * 0x9E3779B9u, seed[1]);
          start[k] = {g[k]->high, g[k]->low, 18000, 30903, {}};
          part[k] = slice_of(kA, kEnd, k, n);
        }
        // Each pass in two calls, as two chunks.
        auto passes = [&](int32_t k, const WordLoops& l, std::initializer_list<int32_t> flips) {
          uint32_t mid = part[k].start + ((part[k].end - part[k].start) / 2 & ~3u) + 0x104;
          for (int32_t flip : flips) {
            g[k]->high = start[k].high, g[k]->low = start[k].low;
            for (auto [a, lim] : {std::pair{part[k].start, mid}, std::pair{mid, part[k].end}}) {
              if (flip < 0) {
                l.random_fill(a, lim, g[k]);
              } else {
                l.random_check(a, lim, g[k], flip ? 0xFFFFFFFF : 0);
              }
            }
          }
        };
        rec::reports.clear();
        std::vector<std::thread> cpus;
        for (int32_t k = 0; k < n; k++) {
          cpus.emplace_back([&, k] { passes(k, loops(set), {-1, 0, 1}); });
        }
        for (auto& c : cpus) c.join();
        ASSERT_EQ(rec::reports, std::vector<Report>{});
        for (int32_t k = 0; k < n; k++) {
          RandState r = start[k];
          for (uint32_t a = part[k].start; a != part[k].end; a += 4) {
            ASSERT_EQ(word(a), rand_step(r.high, r.low)) << "processor " << k << " at " << a;
          }
        }
        // Two changed words in every slice, one by one against the word loop.
        for (int32_t k = 0; k < n; k++) {
          uint32_t w = (part[k].end - part[k].start) / 4;
          for (uint32_t i : {w / 3, w - 70}) word(part[k].start + 4 * i) ^= 1u << (i % 32);
          std::vector<uint32_t> before((uint32_t*)part[k].start, (uint32_t*)part[k].end);
          std::vector<Report> want, got;
          for (int set_run : {0, set}) {
            std::copy(before.begin(), before.end(), (uint32_t*)part[k].start);
            rec::reports.clear();
            passes(k, loops(set_run), {0});
            (set_run ? got : want) = rec::reports;
          }
          EXPECT_EQ(got, want) << "processor " << k;
          EXPECT_EQ(want.size(), 2u);
        }
      }
    }
  }
}

// The address register of a wide loop stopped by an inaccessible page holds
// the block under way: at most 60 bytes (76 in the modulo-20 fill's groups)
// below the word that faulted.
struct GuardCase {
  const char* name;
  bool esi;       // the block move test's register
  uint32_t span;  // bytes the register may lie below the fault
  void (*run)(uint32_t a, uint32_t lim);
};
const GuardCase kGuardCases[] = {
    {"fill_words", false, 64, [](uint32_t a, uint32_t l) { fill_words_sse2(a, l, 1); }},
    {"check_words", false, 64, [](uint32_t a, uint32_t l) { check_words_sse2(a, l, 0); }},
    {"invert_up", false, 64, [](uint32_t a, uint32_t l) { invert_up_sse2(a, l, 0, 1); }},
    {"invert_down", false, 64, [](uint32_t a, uint32_t l) { invert_down_sse2(l, a, 0, 1); }},
    {"rotate_up", false, 64, [](uint32_t a, uint32_t l) { rotate_up_sse2(a, l, 0); }},
    {"invert_up_avx2", false, 64, [](uint32_t a, uint32_t l) { invert_up_avx2(a, l, 0, 1); }},
    {"invert_down_avx2", false, 64, [](uint32_t a, uint32_t l) { invert_down_avx2(l, a, 0, 1); }},
    {"rotate_up_avx2", false, 64, [](uint32_t a, uint32_t l) { rotate_up_avx2(a, l, 0); }},
    {"rotate_down_avx2", false, 64, [](uint32_t a, uint32_t l) { rotate_down_avx2(l, a, 0); }},
    {"random_check", false, 64,
     [](uint32_t a, uint32_t l) {
       RandState s = kSeed;
       random_check_sse2(a, l, &s, 0);
     }},
    {"random_check_avx2", false, 64,
     [](uint32_t a, uint32_t l) {
       RandState s = kSeed;
       random_check_avx2(a, l, &s, 0);
     }},
    {"own_address_check", false, 64, [](uint32_t a, uint32_t l) { own_address_check_sse2(a, l); }},
    {"others_fill", false, 80, [](uint32_t a, uint32_t l) { others_fill_sse2(a, l, 0, 5, 1); }},
    {"block_fill", true, 64, [](uint32_t a, uint32_t l) { block_fill_sse2(a, l); }},
    {"pair_check", true, 64, [](uint32_t a, uint32_t l) { pair_check_sse2(a, l); }},
    {"copy_words", true, 64,
     [](uint32_t a, uint32_t l) { copy_words_sse2(a - 0x4000, a, (l - a) / 4); }},
};

TEST_F(AlgorithmTest, WideLoopsNameTheBlockUnderWay) {
  constexpr uint32_t kBase = 0x30000000, kGuard = 0x30008000;
  map(kBase, 0x10000, 0);
  mprotect((void*)kGuard, 4096, PROT_NONE);
  guard::Handler handler;
  const bool avx2 = wide_sets().size() == 2;
  for (const GuardCase& c : kGuardCases) {
    std::string name = c.name;
    if (!avx2 && name.ends_with("_avx2")) continue;
    // Ascending loops run into the guard from below, descending ones (whose
    // a is their top word) from above.
    bool down = name.find("_down") != std::string::npos;
    for (uint32_t from : {0x2000u, 0x1FF4u, 0x1F00u + 0x44}) {
      SCOPED_TRACE(testing::Message() << c.name << " from " << std::hex << from);
      uint32_t a = down ? kGuard + 0x1000 + from : kGuard - from;
      uint32_t lim = down ? kGuard - 0x1000 : kGuard + 0x1000;
      guard::fault = 0;
      if (!sigsetjmp(guard::back, 1)) c.run(a, lim);
      ASSERT_NE(guard::fault, 0u) << "no fault";
      uint32_t reg = c.esi ? guard::esi : guard::edi;
      ASSERT_LE(reg, guard::fault);
      ASSERT_LT(guard::fault - reg, c.span) << std::hex << reg << " " << guard::fault;
    }
  }
}

}  // namespace
