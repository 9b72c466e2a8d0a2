// Speed of the tests shared out among processors, on the host: the moving
// inversions test (a fill, a walk up, a walk down) run by 1, 2, 4, 8 and all
// threads at once, each on its slice of one 1 GiB segment with the barrier
// between the phases, beside a plain multi-threaded read-compare-write loop
// over the same shares (the machine's limit).  Printed per loop set as GB/s
// of the buffer per pass, and as ratios to one thread and to the reference.
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <time.h>

#include "algos/phases.h"
#include "algos/slices.h"
#include "algos/tests.h"
#include "algos/wide_loops.h"
#include "check/bench/bench_buffer.h"
#include "errors/timer.h"
#include "hw/hw.h"
#include "state/run_state.h"
#include "state/variables.h"

extern "C" {
uint32_t ref_fill(uint32_t* dst, uint32_t words, uint32_t value);
void ref_copy(uint32_t* dst, const uint32_t* src, uint32_t words);
uint32_t ref_rcw(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
uint32_t ref_rcw_down(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
}

namespace {

constexpr uint32_t kBytes = 1u << 30;
constexpr int kRuns = 3;
constexpr int kPasses = 3;  // fill, up, down
constexpr uint32_t kGood = 0x55555555, kNext = 0xAAAAAAAA;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

uint32_t* buf;
volatile uint32_t reports;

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
uint64_t rdtsc() { return 0; }
void cpu_relax() { asm volatile("pause" : : : "memory"); }
void rep_stosl(volatile uint32_t* dst, uint32_t value, uint32_t count) {
  ref_fill((uint32_t*)dst, count, value);
}
void rep_movsl(volatile uint32_t* dst, const volatile uint32_t* src, uint32_t count) {
  ref_copy((uint32_t*)dst, (const uint32_t*)src, count);
}

namespace {

PhaseBarrier phases;
pthread_barrier_t ref_phase;
int32_t threads;

// The tester's way: the context of slice k, the test's own phases.
void* slice_thread(void* arg) {
  int32_t k = (int32_t)(intptr_t)arg;
  TestContext& c = run.cpu_test[k];
  c = run.test;
  c.slice = k;
  c.slices = threads;
  c.quiet = k != 0;
  c.phases = threads > 1 ? &phases : nullptr;
  movinv1(c, 1, kGood, kNext);
  return nullptr;
}

// The reference: the same shares, the same three passes, plain loops and
// the C library's barrier.
void* ref_thread(void* arg) {
  int32_t k = (int32_t)(intptr_t)arg;
  Slice s = slice_of((uint32_t)buf, (uint32_t)buf + kBytes, k, threads);
  uint32_t words = (s.end - s.start) / 4;
  uint32_t* p = (uint32_t*)s.start;
  ref_fill(p, words, kGood);
  pthread_barrier_wait(&ref_phase);
  reports = reports + ref_rcw(p, words, kGood, kNext);
  pthread_barrier_wait(&ref_phase);
  reports = reports + ref_rcw_down(p, words, kNext, kGood);
  return nullptr;
}

// Best of kRuns: seconds for the three passes on n threads.
double timed(void* (*body)(void*), int32_t n) {
  threads = n;
  double best = 1e9;
  for (int r = 0; r < kRuns; r++) {
    phases_reset(phases, n);
    pthread_barrier_init(&ref_phase, nullptr, (unsigned)n);
    pthread_t id[kMaxTestCpus];
    double t0 = now();
    for (int32_t k = 0; k < n; k++) pthread_create(&id[k], nullptr, body, (void*)(intptr_t)k);
    for (int32_t k = 0; k < n; k++) pthread_join(id[k], nullptr);
    double t = now() - t0;
    pthread_barrier_destroy(&ref_phase);
    if (t < best) best = t;
  }
  return best;
}

double gbs(double seconds) { return (double)kBytes * kPasses / seconds / 1e9; }

}  // namespace

int main() {
  buf = bench_buffer(kBytes, kBytes / 4);
  if (!buf) return 1;

  int32_t all = (int32_t)get_nprocs();
  if (all > kMaxTestCpus) all = kMaxTestCpus;
  int32_t counts[] = {1, 2, 4, 8, all};
  printf("1 GiB segment, moving inversions (fill, up, down), best of %d; GB/s of buffer per pass\n",
         kRuns);
  printf("%-6s %7s %8s %6s %8s %6s %8s\n", "loops", "threads", "slices", "x1", "ref", "x1", "/ref");
  for (int wide = 0; wide < 2; wide++) {
    wide_loops = (uint8_t)wide;
    double one = 0, ref_one = 0;
    for (int32_t n : counts) {
      if (n > all) continue;
      double s = gbs(timed(slice_thread, n));
      double r = gbs(timed(ref_thread, n));
      if (n == 1) one = s, ref_one = r;
      printf("%-6s %7d %8.2f %6.2f %8.2f %6.2f %8.2f\n", wide ? "sse2" : "word", n, s, s / one, r,
             r / ref_one, s / r);
    }
  }
  printf("\n%u reports (0 expected)\n", (uint32_t)reports);
  return reports != 0;
}
