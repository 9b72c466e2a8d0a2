// The tests shared out among processors, with host threads for processors:
// each thread on its own context and slice, the barrier between phases.
// The shared window ends as one processor leaves it, every fault is found
// by the processor whose slice holds it, each slice's random sequence comes
// back for its own checks, and a bail frees every processor.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "algos/phases.h"
#include "algos/slices.h"
#include "algos/tests.h"
#include "algos/wide_loops.h"
#include "check/unit/stuck_cells.h"
#include "check/unit/wide_env.h"
#include "control/estimate.h"
#include "errors/error.h"
#include "errors/progress.h"
#include "paging/windows.h"
#include "state/run_state.h"
#include "state/variables.h"

namespace {

struct Found {
  uint32_t addr, good, bad;
  int32_t slice;
  uint32_t bit = 0;  // the walking ones' address bit
};

std::mutex mu;
std::vector<Found> found;
thread_local int32_t my_slice;
// Called at each tick of each thread (under no lock: its slice only).
void (*on_tick)(int32_t slice, int32_t tick);
thread_local int32_t my_ticks;

}  // namespace

extern "C" {
int32_t ecount, beepmode;
void error(uint32_t addr, uint32_t good, uint32_t bad) {
  std::lock_guard<std::mutex> g(mu);
  found.push_back({addr, good, bad, my_slice});
}
void mv_error(uint32_t addr, uint32_t good, uint32_t bad) { error(addr, good, bad); }
void ad_err1(uint32_t base, uint32_t bit, uint32_t bad, uint32_t good) {
  std::lock_guard<std::mutex> g(mu);
  found.push_back({base, good, bad, my_slice, bit});
}
void ad_err2(uint32_t addr, uint32_t bad) { error(addr, addr, bad); }
void do_tick() {
  my_ticks++;
  if (on_tick) on_tick(my_slice, my_ticks);
}
// The bit fade's wait, on the first slice's processor: the others wait at
// the barrier meanwhile.
static void (*on_sleep)();
void sleep(uint32_t, int32_t) {
  if (on_sleep) on_sleep();
}
}

namespace {

// The wide loops with SIEVETRON_WIDE=1 or 2, as the algorithms' own tests:
// on them every slice's random passes compute ahead into its own buffers.
const bool kWide = wide_from_environment();

constexpr uint32_t kBase = 0x30000000;
// Two segments of odd lengths: one that ends inside its last page, one of a
// few pages less than a slice step for each of four processors.
struct Seg {
  uint32_t start, bytes;
};
constexpr Seg kSegs[] = {{kBase, 3 * 0x100000 + 0x5000 - 0x404}, {kBase + 0x400000, 0x3000}};
constexpr uint32_t kMapBytes = 0x500000;

using Algo = void (*)(TestContext&);
const struct {
  const char* name;
  Algo run;
} kAlgos[] = {
    {"movinv1", [](TestContext& t) { movinv1(t, 2, 0x0F0F0F0F, 0xF0F0F0F0); }},
    {"movinv32", [](TestContext& t) { movinv32(t, 2, 0x10, 1, 4); }},
    {"modtst", [](TestContext& t) { modtst(t, 7, 2, 0, 0xFFFFFFFF); }},
    {"own address", [](TestContext& t) { addr_tst2(t); }},
    {"bit fade",
     [](TestContext& t) {
       bit_fade(t, 0xFFFFFFFF, 0, 0);
       bit_fade(t, 0xFFFFFFFF, 1, 1);
     }},
};

class Shares : public ::testing::Test {
 protected:
  void SetUp() override {
    void* r = mmap((void*)kBase, kMapBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ((uint32_t)r, kBase);
    variables = Variables{};
    run_reset();
    found.clear();
    on_tick = nullptr;
    on_sleep = nullptr;
    run.test.seg = v->test_segs;
    for (const Seg& s : kSegs) {
      v->test_segs[run.test.segs++] = {s.start / 4096, (uint32_t*)s.start,
                                       (uint32_t*)(s.start + s.bytes)};
    }
    // The walks test only what the memory map holds.
    v->memmap[0] = {kBase / 4096, (kBase + kMapBytes) / 4096};
    v->memmap_count = 1;
    fill(0x5A5A5A5A);
  }
  void TearDown() override { munmap((void*)kBase, kMapBytes); }

  void fill(uint32_t value) {
    for (uint32_t a = kBase; a != kBase + kMapBytes; a += 4) *(uint32_t*)a = value;
  }
  std::vector<uint32_t> snapshot() {
    return std::vector<uint32_t>((uint32_t*)kBase, (uint32_t*)(kBase + kMapBytes));
  }

  // n threads, thread k on slice k of n, as the sequencer sets them up.
  void shared(Algo a, int32_t n) {
    phases_reset(barrier, n);
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < n; k++) {
      TestContext& c = run.cpu_test[k];
      c = run.test;
      c.slice = k;
      c.slices = n;
      c.quiet = k != 0;
      c.phases = &barrier;
      threads.emplace_back([a, k, &c] {
        my_slice = k;
        my_ticks = 0;
        a(c);
      });
    }
    for (auto& t : threads) t.join();
  }

  // The slice of the segment holding addr, for n slices.
  int32_t slice_holding(uint32_t addr, int32_t n) {
    for (const Seg& s : kSegs) {
      for (int32_t k = 0; k < n; k++) {
        Slice sl = slice_of(s.start, s.start + s.bytes, k, n);
        if (addr >= sl.start && addr < sl.end) return k;
      }
    }
    return -1;
  }

  PhaseBarrier barrier;
};

// Slices on the alignment step leave every pattern exactly where one
// processor walking the whole window leaves it, and write nothing outside.
TEST_F(Shares, WindowEndsAsOneProcessorLeavesIt) {
  for (const auto& a : kAlgos) {
    for (int32_t n : {2, 3, 4, 7}) {
      fill(0x5A5A5A5A);
      my_slice = 0;
      a.run(run.test);
      std::vector<uint32_t> alone = snapshot();
      fill(0x5A5A5A5A);
      shared(a.run, n);
      EXPECT_TRUE(snapshot() == alone) << a.name << " on " << n;
      EXPECT_TRUE(found.empty()) << a.name << " on " << n << ": " << found.size() << " reports";
      found.clear();
    }
  }
}

// A table that is not what the map holds (an entry torn by a writer while a
// processor read it, or damaged) costs the walks the slices that leave the
// map, never a write outside it.  Here the map ends 1 MB into the first
// segment and the second lies outside it.
TEST_F(Shares, NoSliceWritesOutsideTheMap) {
  constexpr uint32_t kMapEnd = kBase + 0x100000;
  v->memmap[0] = {kBase / 4096, kMapEnd / 4096};
  for (const auto& a : kAlgos) {
    for (int32_t n : {1, 4}) {
      fill(0x5A5A5A5A);
      if (n == 1) {
        a.run(run.test);
      } else {
        shared(a.run, n);
      }
      std::vector<uint32_t> now = snapshot();
      size_t changed_inside = 0, changed_outside = 0;
      for (size_t i = 0; i < now.size(); i++) {
        if (now[i] == 0x5A5A5A5A) continue;
        (kBase + 4 * i < kMapEnd ? changed_inside : changed_outside)++;
      }
      EXPECT_EQ(changed_outside, 0u) << a.name << " on " << n;
      // Four slices: the first lies inside the map and is tested.
      if (n == 4) EXPECT_GT(changed_inside, 0u) << a.name;
      EXPECT_TRUE(found.empty()) << a.name << " on " << n;
      found.clear();
    }
  }
}

// A word spoilt in every slice after the fill is reported once, at its
// address, by the processor whose slice it is.
TEST_F(Shares, EachFaultFoundByItsSlicesProcessor) {
  constexpr int32_t kN = 4;
  on_tick = [](int32_t slice, int32_t tick) {
    // The first tick ends the fill of the first segment's slice.
    if (tick != 1) return;
    Slice sl = slice_of(kSegs[0].start, kSegs[0].start + kSegs[0].bytes, slice, kN);
    volatile uint32_t* w = (volatile uint32_t*)(sl.start + 0x1004);
    *w = *w ^ (1u << slice);
  };
  shared([](TestContext& t) { movinv1(t, 1, 0, 0xFFFFFFFF); }, kN);
  ASSERT_EQ(found.size(), (size_t)kN);
  for (const Found& f : found) {
    EXPECT_EQ(slice_holding(f.addr, kN), f.slice) << std::hex << f.addr;
    EXPECT_EQ(f.good, 0u);
    EXPECT_EQ(f.bad, 1u << f.slice);
    Slice sl = slice_of(kSegs[0].start, kSegs[0].start + kSegs[0].bytes, f.slice, kN);
    EXPECT_EQ(f.addr, sl.start + 0x1004);
  }
}

// Each slice draws its own random sequence, fills with it and checks
// against it: no false report, and no two slices hold the same values.
TEST_F(Shares, RandomSequencePerSlice) {
  v->has_tsc = 0;
  constexpr int32_t kN = 4;
  shared([](TestContext& t) { movinvr(t); }, kN);
  EXPECT_TRUE(found.empty()) << found.size() << " reports";
  std::vector<uint32_t> heads;
  for (int32_t k = 0; k < kN; k++) {
    Slice sl = slice_of(kSegs[0].start, kSegs[0].start + kSegs[0].bytes, k, kN);
    heads.push_back(*(uint32_t*)sl.start);
  }
  for (int32_t i = 0; i < kN; i++) {
    for (int32_t j = i + 1; j < kN; j++) EXPECT_NE(heads[i], heads[j]) << i << " " << j;
  }
  // The same seeds give every slice its same sequence again.
  std::vector<uint32_t> first = snapshot();
  fill(0x5A5A5A5A);
  shared([](TestContext& t) { movinvr(t); }, kN);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(snapshot() == first);
}

// The reports of one run, in a comparable order, without the processor.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> reports_sorted() {
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> out;
  for (const Found& f : found) out.emplace_back(f.addr, f.bit, f.good, f.bad);
  std::sort(out.begin(), out.end());
  return out;
}

// The block move and the bit fade shared out find every stuck bit that one
// processor finds, at its own word, with the same values, and nothing
// else; each by the processor whose slice holds it.  The bits sit on both
// sides of every slice boundary and in the second segment, which is the
// last slice's alone.
TEST_F(Shares, SlicedRowsFindEveryStuckBitOneProcessorFinds) {
  const struct {
    const char* name;
    Algo run;
  } rows[] = {
      {"block move", [](TestContext& t) { block_move(t, 2); }},
      {"bit fade",
       [](TestContext& t) {
         for (uint32_t pattern : {0u, 0xFFFFFFFFu}) {
           bit_fade(t, pattern, 0, 0);
           bit_fade(t, pattern, 1, 1);
         }
       }},
  };
  for (int32_t n : {4, 7}) {
    std::vector<uint32_t> cells;
    for (int32_t k = 1; k < n; k++) {
      uint32_t at = slice_of(kSegs[0].start, kSegs[0].start + kSegs[0].bytes, k, n).start;
      cells.push_back(at - 4);
      cells.push_back(at);
    }
    cells.push_back(kSegs[1].start + 0x1008);
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << row.name << " on " << n);
      for (size_t i = 0; i < cells.size(); i++) StuckCells::arm(cells[i], 3 + i, i % 2);
      found.clear();
      my_slice = 0;
      row.run(run.test);
      auto alone = reports_sorted();
      found.clear();
      shared(row.run, n);
      StuckCells::disarm();
      EXPECT_EQ(reports_sorted(), alone);
      std::set<uint32_t> words;
      for (const Found& f : found) {
        words.insert(f.addr);
        EXPECT_EQ(f.slice, slice_holding(f.addr, n)) << std::hex << f.addr;
        size_t i = std::find(cells.begin(), cells.end(), f.addr) - cells.begin();
        ASSERT_LT(i, cells.size()) << "a report at a good word " << std::hex << f.addr;
        EXPECT_EQ(f.good ^ f.bad, 1u << (3 + i)) << std::hex << f.addr;
      }
      EXPECT_EQ(words, std::set<uint32_t>(cells.begin(), cells.end()));
    }
  }
}

// A word changed once in every slice after the block move's fill, which
// the recheck cannot find again, is reported as moved data at its pair by
// the slice's own processor: each processor keeps the unequal pairs of the
// chunk it checks, while the others check theirs.
TEST_F(Shares, BlockMoveKeepsEachSlicesUnequalPairs) {
  constexpr int32_t kN = 4;
  on_tick = [](int32_t slice, int32_t tick) {
    if (tick != 1) return;  // the end of the fill of the slice's first chunk
    Slice sl = slice_of(kSegs[0].start, kSegs[0].start + kSegs[0].bytes, slice, kN);
    volatile uint32_t* w = (volatile uint32_t*)(sl.start + 0x1004);
    *w = *w ^ (0x100u << slice);
  };
  for (int32_t round = 0; round < 20; round++) {
    found.clear();
    shared([](TestContext& t) { block_move(t, 0); }, kN);
    ASSERT_EQ(found.size(), (size_t)kN) << "round " << round;
    for (const Found& f : found) {
      Slice sl = slice_of(kSegs[0].start, kSegs[0].start + kSegs[0].bytes, f.slice, kN);
      EXPECT_EQ(f.addr, sl.start + 0x1000) << "round " << round;
      EXPECT_EQ(f.good ^ f.bad, 0x100u << f.slice) << "round " << round;
    }
  }
}

// The bit fade shared out: every slice filled before the window counts as
// filled, one wait for all (the first processor's), and no slice checked
// before it ends: cells that fade during the wait, one in every slice, are
// each found by their slice's processor.
TEST_F(Shares, BitFadeWaitsOnceBeforeAnySliceChecks) {
  constexpr int32_t kN = 4;
  static std::atomic<int32_t> sleeps;
  sleeps = 0;
  on_sleep = [] {
    sleeps++;
    usleep(20000);
    for (int32_t k = 0; k < kN; k++) {
      Slice sl = slice_of(kSegs[0].start, kSegs[0].start + kSegs[0].bytes, k, kN);
      volatile uint32_t* w = (volatile uint32_t*)(sl.start + 0x2008);
      *w = *w ^ 1u << k;
    }
  };
  run.test.window = 0;
  v->fade_stage = 4;  // the fill of all ones
  shared([](TestContext& t) { run_bit_fade(t, 1); }, kN);
  EXPECT_EQ(v->fade_filled, 1u << 16);  // the run of windows 0 to 1
  EXPECT_TRUE(found.empty());
  v->fade_stage = 5;  // its check
  shared([](TestContext& t) { run_bit_fade(t, 1); }, kN);
  EXPECT_EQ(sleeps, 1);
  ASSERT_EQ(found.size(), (size_t)kN);
  for (const Found& f : found) {
    Slice sl = slice_of(kSegs[0].start, kSegs[0].start + kSegs[0].bytes, f.slice, kN);
    EXPECT_EQ(f.addr, sl.start + 0x2008);
    EXPECT_EQ(f.good, 0xFFFFFFFFu);
    EXPECT_EQ(f.bad, 0xFFFFFFFFu ^ 1u << f.slice);
  }
  // A window this run did not fill is not read, on any processor.
  found.clear();
  v->fade_filled = 0;
  shared([](TestContext& t) { run_bit_fade(t, 1); }, kN);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(sleeps, 1);
}

// The walking ones shared out: the whole-range stage on the first processor,
// the per-segment bases among all, kind by kind.  Broken address lines
// (pages folded onto one another) are reported at the same bases with the
// same bits as by one processor; healthy memory gives nothing, however
// many processors walk.  Own memory: sixteen bases of 1 MB in two segments.
TEST(SharedWalk, SameAddressFaultsAsOneProcessor) {
  constexpr uint32_t kLow = 0x34000000, kBytes = 0x1000000;
  auto map_all = [&] {
    void* r = mmap((void*)kLow, kBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    ASSERT_EQ((uint32_t)r, kLow);
  };
  auto fold = [](uint32_t page, uint32_t alias) {
    int fd = memfd_create("cell", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    for (uint32_t a : {page, alias}) {
      void* r = mmap((void*)a, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
      ASSERT_EQ((uint32_t)r, a);
    }
    close(fd);
  };
  variables = Variables{};
  run_reset();
  on_tick = nullptr;
  run.test.seg = v->test_segs;
  v->test_segs[0] = {kLow / 4096, (uint32_t*)kLow, (uint32_t*)(kLow + 0xC00000)};
  v->test_segs[1] = {(kLow + 0xD00000) / 4096, (uint32_t*)(kLow + 0xD00000),
                     (uint32_t*)(kLow + kBytes - 0x404)};
  run.test.segs = 2;
  v->memmap[0] = {kLow / 4096, (kLow + kBytes) / 4096};
  v->memmap_count = 1;
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> folds;  // page, the page folded onto it
  } cases[] = {
      {"healthy", {}},
      {"a line above the stride, onto another base", {{kLow + 0x100000, kLow + 0x300000}}},
      {"lines below the stride and of the whole-range base",
       {{kLow + 0x800000, kLow + 0x840000},
        {kLow, kLow + 0x10000},
        {kLow + 0xE00000, kLow + 0xE01000}}},
  };
  for (const auto& c : cases) {
    PhaseBarrier barrier;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> alone;
    for (int32_t n : {1, 2, 3, 4, 7}) {
      SCOPED_TRACE(testing::Message() << c.what << " on " << n);
      map_all();
      for (auto& f : c.folds) fold(f.first, f.second);
      found.clear();
      phases_reset(barrier, n);
      std::vector<std::thread> threads;
      for (int32_t k = 0; k < n; k++) {
        TestContext& t = run.cpu_test[k];
        t = run.test;
        t.slice = k;
        t.slices = n;
        t.quiet = k != 0;
        t.phases = n > 1 ? &barrier : nullptr;
        threads.emplace_back([k, &t] {
          my_slice = k;
          addr_tst1(t);
        });
      }
      for (auto& t : threads) t.join();
      if (n == 1) {
        alone = reports_sorted();
        EXPECT_EQ(alone.empty(), c.folds.empty());
      } else {
        EXPECT_EQ(reports_sorted(), alone);
      }
    }
  }
  munmap((void*)kLow, kBytes);
}

// A bail raised by one processor (the first, at the keys) ends the test on
// every processor, those waiting at the barrier included.
TEST_F(Shares, BailFreesEveryProcessor) {
  on_tick = [](int32_t slice, int32_t tick) {
    if (slice == 0 && tick == 3) raise_bail();
  };
  shared([](TestContext& t) { movinv1(t, 50, 0, 0xFFFFFFFF); }, 6);
  for (int32_t k = 0; k < 6; k++) EXPECT_NE(run.cpu_test[k].bail, 0) << k;
}

// The menu asks for the pass's estimate on the first processor while the
// others walk their slices of the unit: limits flipping between the whole
// map and its upper range, counted again and again, never show a processor
// a segment the unit does not hold.  The map's two ranges have a hole
// between them, memory here but outside the map, which stays as it was.
TEST(SharedTable, EstimatesWhileProcessorsWalkLeaveTheHoleAlone) {
  constexpr uint32_t kLow = 0x38000000, kMb = 0x100000;
  constexpr uint32_t kHole = kLow + kMb, kHigh = kLow + 2 * kMb, kEnd = kLow + 3 * kMb;
  constexpr uint32_t kSentinel = 0xA5A5A5A5;
  constexpr int32_t kN = 4;
  void* r = mmap((void*)kLow, kEnd - kLow, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ((uint32_t)r, kLow);
  variables = Variables{};
  run_reset();
  found.clear();
  on_tick = nullptr;
  v->sel_test = -1;
  v->memmap[0] = {kLow / 4096, kHole / 4096};
  v->memmap[1] = {kHigh / 4096, kEnd / 4096};
  v->memmap_count = 2;
  v->upper_limit = kEnd / 4096;
  for (uint32_t a = kHole; a != kHigh; a += 4) *(uint32_t*)a = kSentinel;
  build_segments(0);
  ASSERT_EQ(run.segs, 2);
  run.test.seg = v->test_segs;
  run.test.segs = run.segs;
  std::atomic<bool> done{false};
  std::thread menu([&] {
    while (!done) {
      v->lower_limit = kHigh / 4096;
      find_ticks();
      v->lower_limit = 0;
      find_ticks();
    }
  });
  PhaseBarrier barrier;
  for (int32_t round = 0; round < 300; round++) {
    phases_reset(barrier, kN);
    std::vector<std::thread> cpus;
    for (int32_t k = 0; k < kN; k++) {
      TestContext& c = run.cpu_test[k];
      c = run.test;
      c.slice = k;
      c.slices = kN;
      c.quiet = k != 0;
      c.phases = &barrier;
      cpus.emplace_back([k, &c] {
        my_slice = k;
        movinv1(c, 1, 0, 0xFFFFFFFF);
      });
    }
    for (auto& t : cpus) t.join();
  }
  done = true;
  menu.join();
  uint32_t spoilt = 0;
  for (uint32_t a = kHole; a != kHigh; a += 4) spoilt += *(uint32_t*)a != kSentinel;
  EXPECT_EQ(spoilt, 0u) << "words of the hole written";
  EXPECT_TRUE(found.empty()) << found.size() << " reports";
  munmap((void*)kLow, kEnd - kLow);
}

// Many threads through many phases: none begins a phase before all have
// ended the one before.
TEST(PhaseBarrier, NoneRunsAhead) {
  constexpr int32_t kThreads = 12, kPhases = 300;
  run_reset();  // no bail left over from a test before, in this process
  PhaseBarrier b;
  phases_reset(b, kThreads);
  std::atomic<int32_t> arrived[kPhases];
  for (auto& a : arrived) a = 0;
  std::atomic<int32_t> early{0};
  std::vector<std::thread> threads;
  for (int32_t k = 0; k < kThreads; k++) {
    threads.emplace_back([&] {
      TestContext t{};
      t.phases = &b;
      for (int32_t p = 0; p < kPhases; p++) {
        if (p > 0 && arrived[p - 1] != kThreads) early++;
        arrived[p]++;
        ASSERT_TRUE(phase_done(t));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(early, 0);
  for (int32_t p = 0; p < kPhases; p++) ASSERT_EQ(arrived[p], kThreads) << p;
}

}  // namespace
