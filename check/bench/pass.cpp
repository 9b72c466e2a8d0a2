// Speed of a whole default pass shared out among processors, on the host:
// every row of the test table's default sequence, with its own iterations,
// run by 1, 2, 4, 8 and all threads through the row's own routine (so each
// thread runs what a processor of the tester runs, on the loops the tester
// would choose), each thread on its slice of one segment, the rows' own
// barriers between their phases and a join after every row, as the
// sequencer's units end.  Beside it, in the same run, the same passes over
// the same slices with the plainest loops of each kind (a fill, a read, a
// read-compare-write, a copy, a store or read of every 20th word) and the
// same barrier between them: reference time over pass time is the figure.
//
// The barrier's wait is timed twice: spinning with `pause`, as the tester's
// processors do, and spinning a while before giving the host's processor
// away, which only a thread under a scheduler can do.
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/sysinfo.h>
#include <time.h>

#include <algorithm>

#include "algos/phases.h"
#include "algos/slices.h"
#include "algos/tests.h"
#include "algos/wide_loops.h"
#include "check/bench/bench_buffer.h"
#include "check/bench/usage.h"
#include "errors/exception.h"
#include "errors/timer.h"
#include "hw/hw.h"
#include "state/run_state.h"
#include "state/variables.h"

extern "C" {
uint32_t ref_fill(uint32_t* dst, uint32_t words, uint32_t value);
void ref_copy(uint32_t* dst, const uint32_t* src, uint32_t words);
uint32_t ref_rcw(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
uint32_t ref_rcw_sse2(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
uint32_t ref_rcw_avx2(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
uint32_t ref_read(uint32_t* src, uint32_t words, uint32_t good);
uint32_t ref_stride(uint32_t* dst, uint32_t words, uint32_t value, int32_t check);
}

namespace {

// Four times and more the last-level cache of the hosts it runs on, so that
// the slices of 8 threads still miss: memory's speed, not a cache's.
constexpr uint32_t kBytes = 512u << 20;
constexpr int32_t kMaxRows = 16;
constexpr int kRuns = 3;
// Spins at the barrier before a thread that yields gives its processor away.
constexpr uint32_t kSpinsBeforeYield = 2000;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

uint32_t* buf;
volatile uint32_t reports;
bool yielding;
thread_local uint32_t spins;

}  // namespace

// Stand-ins for the tester's collaborators: count reports, nothing shown.
extern "C" {
int32_t ecount, beepmode;
void error(uint32_t, uint32_t, uint32_t) { reports = reports + 1; }
void mv_error(uint32_t, uint32_t, uint32_t) { reports = reports + 1; }
void count_error() { reports = reports + 1; }
void ad_err1(uint32_t, uint32_t, uint32_t, uint32_t) { reports = reports + 1; }
void ad_err2(uint32_t, uint32_t) { reports = reports + 1; }
void do_tick() {}
void sleep(uint32_t, int32_t) {}
void hprint(int32_t, int32_t, uint32_t) {}
void cprint(int32_t, int32_t, const char*) {}
void dprint(int32_t, int32_t, uint32_t, int32_t, int32_t) {}
}
// The threads run on the host's stacks, never on the processors' pool.
void stack_overflow(int32_t) { abort(); }
uint64_t rdtsc() { return __builtin_ia32_rdtsc(); }
// The barrier's wait: the tester's `pause`, or after a while the host's
// scheduler.
void cpu_relax() {
  asm volatile("pause" : : : "memory");
  if (yielding && ++spins % kSpinsBeforeYield == 0) sched_yield();
}
void rep_stosl(volatile uint32_t* dst, uint32_t value, uint32_t count) {
  ref_fill((uint32_t*)dst, count, value);
}
void rep_movsl(volatile uint32_t* dst, const volatile uint32_t* src, uint32_t count) {
  ref_copy((uint32_t*)dst, (const uint32_t*)src, count);
}

namespace {

// The memory passes a row makes over its window, by kind, for the row's
// iterations: what its plainest equal costs.
struct RefPasses {
  int32_t fills, reads, rcws, copies, stride_pairs;
};

const struct {
  TestRoutine run;
  RefPasses (*passes)(int32_t iter);
} kRefs[] = {
    // A few hundred words at each megabyte: next to nothing.
    {run_addr_walk,
     [](int32_t) {
       return RefPasses{0, 0, 0, 0, 0};
     }},
    {run_addr_own,
     [](int32_t) {
       return RefPasses{1, 1, 0, 0, 0};
     }},
    // Each pattern: a fill, then iter walks up and down.
    {run_movinv_ones,
     [](int32_t i) {
       return RefPasses{2, 0, 2 * 2 * i, 0, 0};
     }},
    {run_movinv_8bit,
     [](int32_t i) {
       return RefPasses{16, 0, 16 * 2 * i, 0, 0};
     }},
    {run_movinv_random,
     [](int32_t i) {
       return RefPasses{i, 0, i * 2 * 2, 0, 0};
     }},
    // The fill, iter moves of every chunk (each half copied once), the
    // pair check.
    {run_block_move,
     [](int32_t i) {
       return RefPasses{1, 1, 0, i, 0};
     }},
    {run_movinv_32bit,
     [](int32_t i) {
       return RefPasses{64, 0, 64 * 2 * i, 0, 0};
     }},
    // A fill and two checks that each leave the complement.
    {run_random_sequence,
     [](int32_t i) {
       return RefPasses{i, 0, 2 * i, 0, 0};
     }},
    // For 20 offsets and two values: a stride store, iter fills of the
    // others, a stride check.
    {run_modulo_20,
     [](int32_t i) {
       return RefPasses{40 * i, 0, 0, 0, 40};
     }},
};

RefPasses ref_of(const TestRow& row) {
  for (const auto& r : kRefs) {
    if (r.run == row.run) return r.passes(row.iterations);
  }
  return RefPasses{-1, 0, 0, 0, 0};
}

const TestRow* row;
PhaseBarrier phases;
int32_t threads;

TestContext& context_of(int32_t k) {
  TestContext& c = run.cpu_test[k];
  c = run.test;
  c.slice = k;
  c.slices = threads;
  c.quiet = k != 0;
  c.phases = threads > 1 ? &phases : nullptr;
  return c;
}

// A processor's share of one unit: the row's own routine on its slice.
void* row_thread(void* arg) {
  int32_t k = (int32_t)(intptr_t)arg;
  row->run(context_of(k), row->iterations);
  return nullptr;
}

// The same unit with the plainest loops: its passes kind by kind over the
// same slice, the same barrier after each.
void* ref_thread(void* arg) {
  int32_t k = (int32_t)(intptr_t)arg;
  TestContext& c = context_of(k);
  Slice s = slice_of((uint32_t)buf, (uint32_t)buf + kBytes, k, threads);
  uint32_t words = (s.end - s.start) / 4;
  uint32_t* p = (uint32_t*)s.start;
  RefPasses r = ref_of(*row);
  // As wide as the tester's loops: a read-compare-write step of their width.
  auto rcw = wide_loops == 2 ? ref_rcw_avx2 : wide_loops ? ref_rcw_sse2 : ref_rcw;
  uint32_t bad = 0;
  for (int32_t i = 0; i < r.fills; i++, phase_done(c)) ref_fill(p, words, 0x55555555);
  for (int32_t i = 0; i < r.rcws; i++, phase_done(c)) {
    bad += rcw(p, words, i & 1 ? 0xAAAAAAAA : 0x55555555, i & 1 ? 0x55555555 : 0xAAAAAAAA);
  }
  for (int32_t i = 0; i < r.copies; i++, phase_done(c)) {
    ref_copy(p + words / 2, p, words / 2);
    ref_copy(p, p + words / 2, words / 2);
  }
  for (int32_t i = 0; i < r.reads; i++, phase_done(c)) bad += ref_read(p, words, 0x55555555);
  for (int32_t i = 0; i < r.stride_pairs; i++, phase_done(c)) {
    ref_stride(p, words, 0, 0);
    bad += ref_stride(p, words, 0, 1);
  }
  reports = reports + bad;
  return nullptr;
}

// Seconds for one unit of the row on n threads.
double unit(void* (*body)(void*), int32_t n) {
  threads = n;
  phases_reset(phases, n);
  pthread_t id[kMaxTestCpus];
  double t0 = now();
  for (int32_t k = 0; k < n; k++) pthread_create(&id[k], nullptr, body, (void*)(intptr_t)k);
  for (int32_t k = 0; k < n; k++) pthread_join(id[k], nullptr);
  return now() - t0;
}

// Seconds for the default pass on n threads: the sum of its rows' units,
// each row's in row_seconds.
double pass(void* (*body)(void*), int32_t n, double* row_seconds) {
  double total = 0;
  for (int32_t r = 0; r < kTestRows; r++) {
    row_seconds[r] = 0;
    if (!(tseq[r].flags & kRowInPass)) continue;
    row = &tseq[r];
    row_seconds[r] = unit(body, n);
    total += row_seconds[r];
  }
  return total;
}

double median_of(double* t) {
  std::sort(t, t + kRuns);
  return t[kRuns / 2];
}

// The median pass of kRuns, and each row's median unit.
double median(void* (*body)(void*), int32_t n, bool yield, double* rows) {
  yielding = yield;
  double total[kRuns], each[kRuns][kMaxRows];
  for (int i = 0; i < kRuns; i++) total[i] = pass(body, n, each[i]);
  for (int32_t r = 0; r < kTestRows; r++) {
    double t[kRuns];
    for (int i = 0; i < kRuns; i++) t[i] = each[i][r];
    rows[r] = median_of(t);
  }
  yielding = false;
  return median_of(total);
}

}  // namespace

const char kUsage[] =
    "usage: bench_pass [--help]\n"
    "Times the default pass (every row of the default sequence with its own\n"
    "iterations) shared out among 1, 2, 4, 8 and all threads over one 512 MB\n"
    "segment, the barrier spinning with pause and spinning then yielding, beside\n"
    "the same passes with plain reference loops; prints seconds, medians of 3, and\n"
    "reference / pass.  Run it on a quiet machine (taskset pins it).\n";

int main(int argc, char** argv) {
  int status = no_arguments(argc, argv, kUsage);
  if (status >= 0) return status;
  buf = bench_buffer(kBytes, kBytes / 4);
  if (!buf) return 1;
  v->has_tsc = 1;
  for (int32_t r = 0; r < kTestRows; r++) {
    if ((tseq[r].flags & kRowInPass) && ref_of(tseq[r]).fills < 0) {
      printf("row %d has no reference in this benchmark\n", r);
      return 1;
    }
  }
  // The loops the start-up would choose on this processor.
  wide_loops = __builtin_cpu_supports("avx2") ? 2 : 1;
  if (kTestRows > kMaxRows) return 1;
  int32_t all = (int32_t)get_nprocs();
  if (all > kMaxTestCpus) all = kMaxTestCpus;
  int32_t counts[] = {1, 2, 4, 8, all};
  printf("default pass over 512 MB, %s loops, seconds (median of %d)\n",
         wide_loops == 2 ? "avx2" : "sse2", kRuns);
  printf("%7s %8s %6s %8s %8s %6s %8s\n", "threads", "pause", "x1", "yield", "ref", "x1",
         "ref/pass");
  double one = 0, ref_one = 0;
  int32_t last = 0, done = 0;
  int32_t ran[5];
  double row_pass[5][kMaxRows], row_ref[5][kMaxRows], unused[kMaxRows];
  for (int32_t n : counts) {
    if (n > all || n == last) continue;
    last = n;
    double p = median(row_thread, n, false, row_pass[done]);
    double y = median(row_thread, n, true, unused);
    double f = median(ref_thread, n, false, row_ref[done]);
    ran[done++] = n;
    if (n == 1) one = p, ref_one = f;
    printf("%7d %8.2f %6.2f %8.2f %8.2f %6.2f %8.2f\n", n, p, one / p, y, f, ref_one / f, f / p);
    fflush(stdout);
  }
  // Row by row, the barrier spinning: reference / pass at each count.
  printf("\nref/pass by row (pause)\n%-4s", "row");
  for (int32_t i = 0; i < done; i++) printf(" %6d", ran[i]);
  printf("\n");
  for (int32_t r = 0; r < kTestRows; r++) {
    if (!(tseq[r].flags & kRowInPass)) continue;
    // A row without a reference pass (the walking ones' few words at
    // each base) shows its own seconds instead.
    bool none = ref_of(tseq[r]).fills + ref_of(tseq[r]).reads + ref_of(tseq[r]).rcws == 0;
    printf("%-4d", r);
    for (int32_t i = 0; i < done; i++) {
      double p = row_pass[i][r];
      if (none) {
        printf(" %5.3fs", p);
      } else {
        printf(" %6.2f", p > 0 ? row_ref[i][r] / p : 0.0);
      }
    }
    printf("\n");
  }
  printf("\n%u reports (0 expected)\n", (uint32_t)reports);
  return reports != 0;
}
