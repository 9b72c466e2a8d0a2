// The host's stand-in for the copy timing loop of copy_timing.S: the same
// copies between two counter reads, in C++.
#include "sysinfo/cpu_info.h"

#ifdef SIEVETRON_HOST

#include "hw/hw.h"

uint64_t time_copies(const uint32_t* from, uint32_t* to, uint32_t words, uint32_t reps) {
  uint64_t t0 = rdtsc();
  for (uint32_t r = 0; r < reps; r++) {
    for (uint32_t i = 0; i < words; i++) to[i] = from[i];
  }
  return rdtsc() - t0;
}

#endif
