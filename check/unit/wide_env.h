// Which inner loops the algorithms' host tests run on: the word loops, or
// with SIEVETRON_WIDE=1 in the environment (CTest runs the tests both ways)
// the wide ones, with 2 the set with the AVX2 loops (SSE2 on a host without
// AVX2).  The same reports in the same order are expected from all.
#pragma once

#include <stdlib.h>

#include "algos/wide_loops.h"

inline bool wide_from_environment() {
  const char* e = getenv("SIEVETRON_WIDE");
  wide_loops = e && (e[0] == '1' || e[0] == '2') ? e[0] - '0' : 0;
  __builtin_cpu_init();
  if (wide_loops == 2 && !__builtin_cpu_supports("avx2")) wide_loops = 1;
  return wide_loops != 0;
}
