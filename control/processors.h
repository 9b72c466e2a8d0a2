// Stand-in until the processors' service arrives: one processor.
#pragma once

#include <stdint.h>

constexpr int32_t kMaxCpus = 64;
inline int32_t cpus_found() { return 1; }
inline int32_t cpu_self() { return 0; }
inline void cpus_run(uint32_t first, uint32_t count, void (*job)(int32_t cpu, void* arg), void* arg) {
  for (uint32_t c = first; c < first + count; c++) job((int32_t)c, arg);
}
inline void cpus_park() {}
