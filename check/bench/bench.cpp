// Speed of the test algorithms' passes beside plain reference loops over the
// same memory: one 256 MB segment of a 32-bit process, single-threaded.  Each
// pass is timed from the progress ticks it makes (one per 32 MB chunk) and
// printed as the ratio reference time / pass time (1.00: as fast as the
// plainest loop of its kind) and as memory traffic in GB/s beside memcpy.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include "algos/rand_state.h"
#include "algos/tests.h"
#include "check/bench/bench_buffer.h"
#include "check/bench/usage.h"
#include "errors/exception.h"
#include "errors/progress.h"
#include "hw/hw.h"
#include "state/run_state.h"
#include "state/variables.h"

extern "C" {
// The reference loops take their lengths in 32-bit words, not bytes, and the wrappers below
// discard the values they return.
uint32_t ref_fill(uint32_t* dst, uint32_t words, uint32_t value);
void ref_copy(uint32_t* dst, const uint32_t* src, uint32_t words);
uint32_t ref_rcw(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
uint32_t ref_rcw_down(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
uint32_t ref_read(uint32_t* src, uint32_t words, uint32_t good);
uint32_t ref_stride(uint32_t* dst, uint32_t words, uint32_t value, int32_t check);
uint32_t ref_rand_rcw(uint32_t* dst, uint32_t words, uint32_t* state, int32_t fill);
}

namespace {

constexpr uint32_t kBytes = 256u << 20;
constexpr uint32_t kWords = (kBytes - 256) / 4;  // the segment ends 256 bytes short
// Ticks that one pass over the segment makes. The segment is 256 bytes short of 256 MB, so its
// walk takes seven full 32 MB chunks and one of 32 MB less 256 bytes. This must stay in step with
// kBytes and kChunkBytes, because main finds the pass boundaries by multiplying with it.
constexpr int kChunks = 8;
constexpr int kRuns = 5;

// Seconds on the monotonic clock, which setting the time of day does not move; only differences
// between two calls mean anything.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

uint32_t* buf;
// The time of each tick since main last set nstamps to 0. Three passes of eight ticks need 24
// entries.
double stamps[64];
int nstamps;
// Summed over all runs of all algorithms and never reset; it decides the exit status.
uint32_t reports;

}  // namespace

// Stand-ins for the tester's collaborators: count reports, stamp ticks.
extern "C" {
int32_t ecount, beepmode;
void error(uint32_t, uint32_t, uint32_t) { reports++; }
void mv_error(uint32_t, uint32_t, uint32_t) { reports++; }
void count_error() { reports++; }
void ad_err1(uint32_t, uint32_t, uint32_t, uint32_t) { reports++; }
void ad_err2(uint32_t, uint32_t) { reports++; }
// The walks call this after each chunk, so the stamp at a pass's last chunk marks the end of that
// pass. Ticks past the 64th are dropped, which matters for addr_tst1, whose repeated runs do not
// rewind nstamps.
void do_tick() {
  if (nstamps < 64) stamps[nstamps++] = now();
}
void sleep(uint32_t, int32_t) {}
void hprint(int32_t, int32_t, uint32_t) {}
void cprint(int32_t, int32_t, const char*) {}
void dprint(int32_t, int32_t, uint32_t, int32_t, int32_t) {}
}
// The threads run on the host's stacks, never on the processors' pool.
void stack_overflow(int32_t) { abort(); }
uint64_t rdtsc() { return 0; }
void cpu_relax() {}

namespace {

// One pass of an algorithm and the reference loop it is measured against.
struct Pass {
  const char* name;
  // With 0 the GB/s and memcpy columns are left out, as for the stride passes, which touch only a
  // fraction of the words.
  int32_t bytes_per_word;  // memory traffic: 4 for a store or a read, 8 for both
  void (*reference)();
};

struct Algo {
  const char* name;
  void (*run)();
  // In the order the algorithm makes them, since stamps are matched to passes by position; a null
  // name ends a list shorter than three.
  Pass passes[3];
};

uint32_t state[2];

void ref_fill_all() { ref_fill(buf, kWords, 0x12345678); }
void ref_up() { ref_rcw(buf, kWords, 0x12345678, 0x9ABCDEF0); }
void ref_down() { ref_rcw_down(buf, kWords, 0x9ABCDEF0, 0x12345678); }
void ref_check() { ref_read(buf, kWords, 0); }
void ref_stride_store() { ref_stride(buf, kWords, 0, 0); }
void ref_stride_check() { ref_stride(buf, kWords, 0, 1); }
void ref_rand_fill() { ref_rand_rcw(buf, kWords, state, 1); }
void ref_rand_check() { ref_rand_rcw(buf, kWords, state, 0); }
// Copies the lower half up and then back down, so that each word of the buffer is read once and
// written once.
void ref_moves() {
  ref_copy(buf + kWords / 2, buf, kWords / 2);
  ref_copy(buf, buf + kWords / 2, kWords / 2);
}

const Algo kAlgos[] = {
    {"movinv1",
     [] { movinv1(run.test, 1, 0x55555555, 0xAAAAAAAA); },
     {{"fill", 4, ref_fill_all}, {"up", 8, ref_up}, {"down", 8, ref_down}}},
    {"movinv32",
     [] { movinv32(run.test, 1, 1, 1, 0); },
     {{"fill", 4, ref_fill_all}, {"up", 8, ref_up}, {"down", 8, ref_down}}},
    {"movinvr",
     [] { movinvr(run.test); },
     {{"fill", 4, ref_rand_fill}, {"check 0", 8, ref_rand_check}, {"check 1", 8, ref_rand_check}}},
    {"addr_tst2",
     [] { addr_tst2(run.test); },
     {{"fill", 4, ref_fill_all}, {"check", 4, ref_check}, {nullptr, 0, nullptr}}},
    {"modtst",
     [] { modtst(run.test, 3, 1, 0, 0xFFFFFFFF); },
     {{"stride store", 0, ref_stride_store},
      {"others", 4, ref_fill_all},
      {"stride check", 0, ref_stride_check}}},
    {"block_move",
     [] { block_move(run.test, 1); },
     {{"fill", 4, ref_fill_all}, {"moves", 16, ref_moves}, {"check", 4, ref_check}}},
};

// Keeps the shortest of kRuns timings, since interference from the rest of the machine can only
// lengthen a run.
template <class F>
double best_of(F f) {
  double best = 1e9;
  for (int i = 0; i < kRuns; i++) {
    double t0 = now();
    f();
    double t = now() - t0;
    if (t < best) best = t;
  }
  return best;
}

}  // namespace

const char kUsage[] =
    "usage: bench_tests_generic | bench_tests_i386 [--help]\n"
    "Times each pass of the test algorithms over one 256 MB buffer, single-threaded,\n"
    "beside plain reference loops and memcpy; prints each pass's time, its ratio to\n"
    "its reference and its GB/s.  Run it on a quiet machine.\n";

int main(int argc, char** argv) {
  // A negative status means carry on; any other value is the exit status.
  int status = no_arguments(argc, argv, kUsage);
  if (status >= 0) return status;
  buf = bench_buffer(kBytes, kWords);
  if (!buf) return 1;

  double copy = best_of([] { memcpy(buf + kWords / 2, buf, kWords / 2 * 4); });
  // Counts each copied byte twice, once read and once written, the same way bytes_per_word counts
  // a pass that does both.
  double copy_gbs = 2.0 * (kWords / 2) * 4 / copy / 1e9;
  printf("256 MB segment, %d chunks; memcpy %.2f GB/s (read + write)\n\n", kChunks, copy_gbs);
  printf("%-11s %-13s %8s %8s %6s %7s %6s\n", "test", "pass", "ms", "ref ms", "ratio", "GB/s",
         "/mcpy");

  for (const Algo& a : kAlgos) {
    double pass_time[3] = {1e9, 1e9, 1e9};
    for (int r = 0; r < kRuns; r++) {
      // Rewinds the stamps so that index 0 is again the first chunk of the first pass.
      nstamps = 0;
      double t0 = now();
      a.run();
      for (int i = 0; i < 3 && a.passes[i].name; i++) {
        // A pass runs from the last tick of the pass before it to its own last tick: pass 1 from
        // stamps[7] to stamps[15]. Pass 0 has no earlier tick and starts at t0, so it also
        // includes the algorithm's set-up.
        double from = i ? stamps[i * kChunks - 1] : t0;
        double t = stamps[(i + 1) * kChunks - 1] - from;
        // The minimum is kept for each pass separately, so the best times of one algorithm may
        // come from different runs.
        if (t < pass_time[i]) pass_time[i] = t;
      }
    }
    for (int i = 0; i < 3 && a.passes[i].name; i++) {
      const Pass& ps = a.passes[i];
      // The references overwrite the buffer, so they run only after all timed runs of the
      // algorithm are over.
      double ref = best_of(ps.reference);
      double gbs = ps.bytes_per_word ? (double)kWords * ps.bytes_per_word / pass_time[i] / 1e9 : 0;
      printf("%-11s %-13s %8.1f %8.1f %6.2f", a.name, ps.name, pass_time[i] * 1e3, ref * 1e3,
             ref / pass_time[i]);
      if (gbs > 0) printf(" %7.2f %6.2f", gbs, gbs / copy_gbs);
      printf("\n");
    }
  }
  // Timed as a whole, without a reference or a split into passes, so its stamps are never read.
  double t = best_of([] { addr_tst1(run.test); });
  printf("%-11s %-13s %8.1f\n", "addr_tst1", "4 sweeps", t * 1e3);
  printf("\n%u reports (0 expected)\n", reports);
  return reports != 0;
}
