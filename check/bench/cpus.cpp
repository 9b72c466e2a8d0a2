// Speed of the tests shared out among processors, on the host: the moving
// inversions test (a fill, a walk up, a walk down) and the random sequence
// test (a fill, a check, a check of the complements) run by 1, 2, 4, 8 and
// all threads at once, each on its slice of one 1 GiB segment with the
// barrier between the phases, beside plain multi-threaded loops over the
// same shares (the machine's limit): a fill and two read-compare-write
// passes.  Printed per test and loop set as GB/s of the buffer per pass, and
// as ratios to one thread and to the reference.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <time.h>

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
uint32_t ref_rcw_down(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
uint32_t ref_rcw_sse2(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
uint32_t ref_rcw_avx2(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
}

namespace {

constexpr uint32_t kBytes = 1u << 30;
constexpr int kRuns = 3;
constexpr int kPasses = 3;  // fill and two read-compare-write passes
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
// The random test seeds from the time-stamp counter when there is one: the
// host's, as on the machine (main sets has_tsc), so every run has seeds of
// its own.
// The threads run on the host's stacks, never on the processors' pool.
void stack_overflow(int32_t) { abort(); }
uint64_t rdtsc() { return __builtin_ia32_rdtsc(); }
void cpu_relax() { asm volatile("pause" : : : "memory"); }

namespace {

typedef uint32_t (*RefPass)(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);

void run_movinv1(TestContext& c) { movinv1(c, 1, kGood, kNext); }

// A test on one set of inner loops, and the plain loops of the reference's
// second and third passes (the first is a fill): as wide as the set's for
// the random test, whose checks run forwards; the word loops up and down
// for moving inversions, as before.
struct Row {
  const char* test;
  uint8_t wide;  // 0 the word loops, 1 SSE2, 2 AVX2
  void (*run)(TestContext& c);
  RefPass second, third;
};

const Row kRows[] = {
    {"movinv1", 0, run_movinv1, ref_rcw, ref_rcw_down},
    {"movinv1", 1, run_movinv1, ref_rcw, ref_rcw_down},
    {"movinvr", 0, movinvr, ref_rcw, ref_rcw},
    {"movinvr", 1, movinvr, ref_rcw_sse2, ref_rcw_sse2},
    {"movinvr", 2, movinvr, ref_rcw_avx2, ref_rcw_avx2},
};
const char* const kSetNames[] = {"word", "sse2", "avx2"};

const Row* row;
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
  row->run(c);
  return nullptr;
}

// The reference: the same shares, three passes, plain loops and the C
// library's barrier.
void* ref_thread(void* arg) {
  int32_t k = (int32_t)(intptr_t)arg;
  Slice s = slice_of((uint32_t)buf, (uint32_t)buf + kBytes, k, threads);
  uint32_t words = (s.end - s.start) / 4;
  uint32_t* p = (uint32_t*)s.start;
  ref_fill(p, words, kGood);
  pthread_barrier_wait(&ref_phase);
  reports = reports + row->second(p, words, kGood, kNext);
  pthread_barrier_wait(&ref_phase);
  reports = reports + row->third(p, words, kNext, kGood);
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

const char kUsage[] =
    "usage: bench_cpus [--help]\n"
    "Times the moving inversions and random sequence tests shared out among 1, 2, 4, 8\n"
    "and all threads over one 1 GiB buffer, beside plain multi-threaded reference\n"
    "loops; prints GB/s of the buffer per pass.  Run it on a quiet machine.\n";

int main(int argc, char** argv) {
  int status = no_arguments(argc, argv, kUsage);
  if (status >= 0) return status;
  buf = bench_buffer(kBytes, kBytes / 4);
  if (!buf) return 1;
  v->has_tsc = 1;
  bool avx2 = __builtin_cpu_supports("avx2");

  int32_t all = (int32_t)get_nprocs();
  if (all > kMaxTestCpus) all = kMaxTestCpus;
  int32_t counts[] = {1, 2, 4, 8, all};
  printf(
      "1 GiB segment, movinv1 (fill, up, down) and movinvr (fill, check, check), best of %d;\n"
      "GB/s of buffer per pass\n",
      kRuns);
  printf("%-8s %-5s %7s %8s %6s %8s %6s %8s\n", "test", "loops", "threads", "slices", "x1", "ref",
         "x1", "/ref");
  for (const Row& r : kRows) {
    if (r.wide == 2 && !avx2) continue;
    row = &r;
    wide_loops = r.wide;
    double one = 0, ref_one = 0;
    for (int32_t n : counts) {
      if (n > all) continue;
      double s = gbs(timed(slice_thread, n));
      double f = gbs(timed(ref_thread, n));
      if (n == 1) one = s, ref_one = f;
      printf("%-8s %-5s %7d %8.2f %6.2f %8.2f %6.2f %8.2f\n", r.test, kSetNames[r.wide], n, s,
             s / one, f, f / ref_one, s / f);
    }
  }
  printf("\n%u reports (0 expected)\n", (uint32_t)reports);
  return reports != 0;
}
