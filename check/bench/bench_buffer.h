// The benchmarks' buffer: `bytes` with its pages present and zeroed before
// any timing, its first `words` set up as the run's only segment.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "state/run_state.h"
#include "state/variables.h"

// Null when the memory cannot be had (the reason printed).
inline uint32_t* bench_buffer(uint32_t bytes, uint32_t words) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                 -1, 0);
  if (p == MAP_FAILED) {
    perror("mmap");
    return nullptr;
  }
  uint32_t* buf = (uint32_t*)p;
  memset(buf, 0, bytes);
  run.test.seg = v->test_segs;
  run.test.segs = 1;
  v->test_segs[0] = {(uint32_t)buf / 4096, buf, buf + words};
  // The buffer is the map's one range: the walks test only what the map
  // holds.
  v->memmap[0] = {(uint32_t)buf / 4096, ((uint32_t)buf + bytes) / 4096};
  v->memmap_count = 1;
  return buf;
}
