// Real memory for the test algorithms: buffers mapped at chosen addresses of
// this 32-bit process, the window's segments over them, and stand-ins for the
// error reporters, the progress tick and the wait that record every call and
// let a test disturb memory or raise bail between chunks.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <functional>
#include <mutex>
#include <vector>

#include "algos/tests.h"
#include "algos/wide_loops.h"
#include "check/unit/fakes/fake_hw.h"
#include "check/unit/wide_env.h"
#include "errors/error.h"
#include "errors/progress.h"
#include "state/run_state.h"

struct Report {
  char kind;  // 'e' error, 'm' mv_error, '1' ad_err1, '2' ad_err2
  uint32_t addr, a, b, c;
  bool operator==(const Report&) const = default;
};

inline void PrintTo(const Report& r, std::ostream* os) {
  *os << r.kind << std::hex << " at " << r.addr << ": " << r.a << " " << r.b << " " << r.c;
}

namespace rec {
std::vector<Report> reports;
int32_t ticks;
std::function<void(int32_t tick)> on_tick;  // called with the tick's number, from 1
std::vector<uint32_t> sleeps;
std::function<void()> on_sleep;
// Held by error(): processors' threads may report at once.
std::mutex reporting;
}  // namespace rec

extern "C" {
int32_t ecount, beepmode;
void error(uint32_t addr, uint32_t good, uint32_t bad) {
  std::lock_guard<std::mutex> hold(rec::reporting);
  rec::reports.push_back({'e', addr, good, bad, 0});
}
void mv_error(uint32_t addr, uint32_t good, uint32_t bad) {
  rec::reports.push_back({'m', addr, good, bad, 0});
}
void ad_err1(uint32_t base, uint32_t bit, uint32_t bad, uint32_t good) {
  rec::reports.push_back({'1', base, bit, bad, good});
}
void ad_err2(uint32_t addr, uint32_t bad) { rec::reports.push_back({'2', addr, bad, 0, 0}); }
void do_tick() {
  rec::ticks++;
  if (rec::on_tick) rec::on_tick(rec::ticks);
}
void sleep(uint32_t n, int32_t unit) {
  rec::sleeps.push_back(n);
  EXPECT_EQ(unit, 0);
  if (rec::on_sleep) rec::on_sleep();
}
}

const bool kWideFromEnvironment = wide_from_environment();

inline uint32_t& word(uint32_t addr) { return *(uint32_t*)addr; }

class AlgorithmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    rec::reports.clear();
    rec::ticks = 0;
    rec::on_tick = nullptr;
    rec::sleeps.clear();
    rec::on_sleep = nullptr;
    variables = Variables{};
    run_reset();
    ctx.seg = v->test_segs;
  }
  void TearDown() override {
    for (auto& m : maps_) munmap((void*)m.first, m.second);
  }

  // Maps [addr, addr + bytes) (page multiples) and fills it with `fill`.
  void map(uint32_t addr, uint32_t bytes, uint32_t fill = 0x5A5A5A5A) {
    void* r = mmap((void*)addr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ((uint32_t)r, addr) << "cannot map " << std::hex << addr;
    maps_.push_back({addr, bytes});
    for (uint32_t a = addr; a != addr + bytes; a += 4) word(a) = fill;
  }

  // A segment as the window builder makes it: whole pages, less `cut`
  // bytes at the end where the firmware's range ends inside its last page.
  // The memory is mapped over the whole pages and one guard page after.
  void segment(uint32_t start, uint32_t pages, bool mapped = false, uint32_t cut = 0) {
    if (!mapped) map(start, (pages + 1) * 4096);
    v->test_segs[ctx.segs] = {start / 4096, (uint32_t*)start,
                              (uint32_t*)(start + pages * 4096 - cut)};
    ctx.segs++;
    in_map(start, start + pages * 4096 - cut);
  }
  // [start, end) a range of the memory map, as the window builder had it:
  // the walks test nothing outside the map.
  void in_map(uint32_t start, uint32_t end) {
    uint32_t last = (end + 4095) / 4096;
    v->memmap[v->memmap_count] = {start / 4096, last};
    v->memmap_cut[v->memmap_count] = {(uint16_t)(start % 4096), (uint16_t)(last * 4096 - end)};
    v->memmap_count++;
  }
  uint32_t start(int i) { return (uint32_t)v->test_segs[i].start; }
  uint32_t end(int i) { return (uint32_t)v->test_segs[i].end; }

  // Chunks of the window, as the sequencer counts them.
  int32_t chunks() {
    int32_t n = 0;
    for (int i = 0; i < ctx.segs; i++) n += (end(i) - start(i) + 0x1FFFFFF) / 0x2000000;
    return n;
  }

  // Every word of every segment satisfies want(segment, word index, value);
  // the 256 bytes after each end still hold `guard`.
  template <class F>
  void expect_words(F want, uint32_t guard = 0x5A5A5A5A) {
    for (int i = 0; i < ctx.segs; i++) {
      uint32_t k = 0;
      for (uint32_t a = start(i); a != end(i); a += 4, k++) {
        if (!want(i, k, word(a))) {
          ADD_FAILURE() << "segment " << i << " word " << k << " at " << std::hex << a << " holds "
                        << word(a);
          return;
        }
      }
      for (uint32_t a = end(i); a != end(i) + 0x100; a += 4) {
        ASSERT_EQ(word(a), guard) << "written past the end at " << std::hex << a;
      }
    }
  }

  // What the algorithms work on: the run's one context.
  TestContext& ctx = run.test;
  std::vector<std::pair<uint32_t, uint32_t>> maps_;
};

// Segments of the traversal cases: whole pages, or the bytes a firmware
// range leaves of its last page (cut).
struct SegCase {
  const char* name;
  uint32_t start;
  uint32_t pages;
  int32_t chunks;
  uint32_t cut = 0;
};

constexpr uint32_t kMB = 0x100000;
inline const SegCase kSegCases[] = {
    {"single page", 0x10000000, 1, 1},
    {"32 MB", 0x10000000, 32 * 256, 1},
    {"just over 32 MB", 0x10000000, 32 * 256 + 1, 2},
    {"64 MB", 0x10000000, 64 * 256, 2},
    {"just over 64 MB", 0x10000000, 64 * 256 + 1, 3},
    {"a word over 32 MB", 0x10000000, 32 * 256 + 1, 2, 4092},
    {"ending inside its last page", 0x9F000 - 0x1000, 2, 1, 0x404},
    {"starting below 32 MB", 0x10000, 0x200, 1},
    {"reaching over 32 MB from below", 0x1000000, 0x2100, 2},
    {"in the top 32 MB", 0xFF000000, 0x100, 1},
    {"into the top 32 MB", 0xFC000000, 0x3100, 2},
};
