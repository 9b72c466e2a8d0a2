// Speed of the wide inner loops beside the word loops and beside the plainest
// SSE2 in-place read-compare-write loop, over one 1 GiB segment of a 32-bit
// process, single-threaded, in the same run; where the host has AVX2, the
// set with the AVX2 random passes too, beside the same loop in AVX2.  Each
// pass walks the segment in 32 MB chunks as the tests do (downwards for the
// descending passes).  The segment starts 0x4F0 bytes in, where the block
// move test starts the first segment (16- but not 64-byte aligned), and ends
// 60 bytes short of a 64-byte boundary.  Printed per pass: the word, the
// SSE2 and the AVX2 set's times, and the reference time over each (1.00: as
// fast as the reference loop; the AVX2 set against the AVX2 loop, and last
// against the SSE2 one).
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include "algos/wide_loops.h"
#include "check/bench/usage.h"

extern "C" uint32_t ref_rcw_sse2(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);
extern "C" uint32_t ref_rcw_avx2(uint32_t* dst, uint32_t words, uint32_t good, uint32_t next);

namespace {

constexpr uint32_t kBytes = 1u << 30;
constexpr uint32_t kChunk = 0x2000000;
constexpr int kRuns = 3;
uint32_t base, seg_a, seg_end;
uint32_t reports;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

// Stand-ins for the reporters: a healthy buffer gives none.
extern "C" {
void error(uint32_t, uint32_t, uint32_t) { reports++; }
void ad_err2(uint32_t, uint32_t) { reports++; }
void pair_mismatch(uint32_t, uint32_t, uint32_t) { reports++; }
}

namespace {

const WordLoops* L;  // the loops under test
RandState rs;
uint32_t rot;

// The chunks of the segment, up and down.
template <class F>
void up(F f) {
  for (uint32_t a = seg_a; a != seg_end;) {
    uint32_t lim = seg_end - a > kChunk ? a + kChunk : seg_end;
    f(a, lim);
    a = lim;
  }
}
template <class F>
void down(F f) {
  for (uint32_t top = seg_end - 4, left = seg_end - seg_a; left;) {
    uint32_t n = left < kChunk ? left : kChunk;
    f(top - (n - 4), top);
    top -= n;
    left -= n;
  }
}

constexpr uint32_t kP = 0x55555555, kQ = 0xAAAAAAAA;
constexpr RandState kSeed = {0x1F123BB5, 0x159A55E5, 18000, 30903};

// One pass; the passes of a test run in order, each finding what the one
// before left.
struct Pass {
  const char* test;
  const char* name;
  void (*run)();
};
const Pass kPasses[] = {
    {"movinv1", "fill", [] { up([](uint32_t a, uint32_t l) { L->fill_words(a, l, kP); }); }},
    {"movinv1", "up", [] { up([](uint32_t a, uint32_t l) { L->invert_up(a, l, kP, kQ); }); }},
    {"movinv1", "down",
     [] { down([](uint32_t lo, uint32_t hi) { L->invert_down(lo, hi, kQ, kP); }); }},
    {"movinv32", "fill",
     [] { rot = 1, up([](uint32_t a, uint32_t l) { rot = L->rotate_fill(a, l, rot); }); }},
    {"movinv32", "up",
     [] { rot = 1, up([](uint32_t a, uint32_t l) { rot = L->rotate_up(a, l, rot); }); }},
    {"movinv32", "down",
     [] {
       // The last word got ~rot(1, words - 1); the walk down unwinds it.
       uint32_t w = (seg_end - seg_a) / 4 - 1;
       rot = w % 32 ? 1u << (w % 32) : 1;
       down([](uint32_t lo, uint32_t hi) { rot = L->rotate_down(lo, hi, rot); });
     }},
    {"movinvr", "fill",
     [] { rs = kSeed, up([](uint32_t a, uint32_t l) { L->random_fill(a, l, &rs); }); }},
    {"movinvr", "check 0",
     [] { rs = kSeed, up([](uint32_t a, uint32_t l) { L->random_check(a, l, &rs, 0); }); }},
    {"movinvr", "check 1",
     [] { rs = kSeed, up([](uint32_t a, uint32_t l) { L->random_check(a, l, &rs, ~0u); }); }},
    {"addr_tst2", "fill", [] { up([](uint32_t a, uint32_t l) { L->own_address_fill(a, l); }); }},
    {"addr_tst2", "check", [] { up([](uint32_t a, uint32_t l) { L->own_address_check(a, l); }); }},
    {"modtst", "stride store",
     [] {
       uint32_t pos = seg_a + 12;
       up([&](uint32_t, uint32_t l) { pos = L->stride_fill(pos, l, kP); });
     }},
    {"modtst", "others",
     [] {
       uint32_t k = 0;
       up([&](uint32_t a, uint32_t l) { k = L->others_fill(a, l, k, 3, kQ); });
     }},
    {"modtst", "stride check",
     [] {
       uint32_t pos = seg_a + 12;
       up([&](uint32_t, uint32_t l) { pos = L->stride_check(pos, l, kP); });
     }},
    {"block_move", "fill", [] { up([](uint32_t a, uint32_t l) { L->block_fill(a, l); }); }},
    {"block_move", "moves",
     [] {
       up([](uint32_t a, uint32_t l) {
         uint32_t n = (l - a) / 8, hi = a + 4 * n;
         L->copy_words(hi, a, n);
         L->copy_words(a + 32, hi, n - 8);
         L->copy_words(a, hi + 4 * (n - 8), 8);
       });
     }},
    {"block_move", "check", [] { up([](uint32_t a, uint32_t l) { L->pair_check(a, l); }); }},
};
constexpr int kNumPasses = sizeof(kPasses) / sizeof(kPasses[0]);

}  // namespace

const char kUsage[] =
    "usage: bench_wide [--help] [NAME]\n"
    "Times each pass's inner loops over one 1 GiB buffer: word by word, SSE2 and,\n"
    "where the host has AVX2, the AVX2 set, beside SSE2 and AVX2 reference loops.\n"
    "NAME picks the tests whose names hold it (movinvr).  Run it on a quiet machine.\n";

int main(int argc, char** argv) {
  if (asked_for_help(argc, argv, kUsage)) return 0;
  // An argument picks the tests whose names hold it ("movinvr").
  const char* only = argc > 1 ? argv[1] : "";
  void* m = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (m == MAP_FAILED) {
    perror("mmap");
    return 1;
  }
  base = (uint32_t)m;
  memset(m, 0, kBytes);
  seg_a = base + 0x4F0;
  seg_end = base + kBytes - 60;

  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  const WordLoops* sets[] = {&loops_word, &loops_sse2, &loops_avx2};
  const int num_sets = avx2 ? 3 : 2;
  double best[3][kNumPasses], ref[2] = {1e9, 1e9};
  for (auto& row : best) {
    for (double& t : row) t = 1e9;
  }
  for (int r = 0; r < kRuns; r++) {
    for (int k = 0; k < 1 + avx2; k++) {
      double t0 = now();
      (k ? ref_rcw_avx2 : ref_rcw_sse2)((uint32_t*)base, kBytes / 4, 0, 0);
      double t = now() - t0;
      if (t < ref[k]) ref[k] = t;
    }
    for (int set = 0; set < num_sets; set++) {
      L = sets[set];
      for (int i = 0; i < kNumPasses; i++) {
        if (!strstr(kPasses[i].test, only)) continue;
        double t0 = now();
        kPasses[i].run();
        double t = now() - t0;
        if (t < best[set][i]) best[set][i] = t;
      }
    }
  }

  printf("1 GiB segment, 32 MB chunks; SSE2 read-compare-write reference %.1f ms (%.2f GB/s)\n",
         ref[0] * 1e3, kBytes / ref[0] / 1e9);
  if (avx2) {
    printf("AVX2 read-compare-write reference %.1f ms (%.2f GB/s)\n", ref[1] * 1e3,
           kBytes / ref[1] / 1e9);
  }
  printf("\n%-11s %-13s %8s %8s %8s %8s %8s %8s %8s\n", "test", "pass", "word ms", "sse2 ms",
         "avx2 ms", "word/ref", "sse2/ref", "avx2/ref", "avx2/sse");
  for (int i = 0; i < kNumPasses; i++) {
    if (!strstr(kPasses[i].test, only)) continue;
    double w = best[0][i], s = best[1][i], x = best[2][i];
    printf("%-11s %-13s %8.1f %8.1f ", kPasses[i].test, kPasses[i].name, w * 1e3, s * 1e3);
    if (avx2) {
      printf("%8.1f %8.2f %8.2f %8.2f %8.2f\n", x * 1e3, ref[0] / w, ref[0] / s, ref[1] / x,
             ref[0] / x);
    } else {
      printf("%8s %8.2f %8.2f %8s\n", "-", ref[0] / w, ref[0] / s, "-");
    }
  }
  printf("\n%u reports (0 expected)\n", reports);
  return reports != 0;
}
