// The processor table and the other processors' stacks.
#include "startup/cpus.h"

extern "C" {
// With count 1 and stack_size 0, has_stack refuses every number and cpu_self answers 0 until the
// table is filled.
CpuTable cpu_table = {1, 0, 0, 0, {0}, {0}};
volatile uint8_t cpu_running[kMaxCpus];
volatile uint32_t cpus_stopping = 0;
__attribute__((aligned(16))) char ap_stacks[kApStackPool];
}

namespace {

constexpr int32_t kApGuardWords = kApStackGuard / 4;

volatile uint32_t* guard_of(int32_t cpu) {
  return (volatile uint32_t*)(ap_stacks + (uint32_t)(cpu - 1) * cpu_table.stack_size);
}

bool has_stack(int32_t cpu) {
  // The share's end must lie within the pool: at 4096 bytes each, processor 16 ends exactly at
  // 65536 and passes.
  return cpu > 0 && cpu < cpu_table.count && cpu < kMaxCpus &&
         cpu_table.stack_size >= kApStackGuard &&
         (uint32_t)cpu * cpu_table.stack_size <= (uint32_t)kApStackPool;
}

}  // namespace

uint32_t ap_stack_size(int32_t others) {
  if (others <= 0) return 0;
  // Rounding down keeps each share 16-byte aligned and the sum within the pool: 3 others get
  // 21845, cut to 21840.
  return (uint32_t)(kApStackPool / others) & ~15u;
}

int32_t ap_stacks_used(int32_t answered) {
  if (answered <= 0) return 0;
  return answered < kApStacksMost ? answered : kApStacksMost;
}

void ap_guards_set() {
  for (int32_t c = 1; has_stack(c); c++) {
    volatile uint32_t* g = guard_of(c);
    // Overwrites the whole share, so a stack in use would be destroyed.
    for (uint32_t i = 0; i < cpu_table.stack_size / 4; i++) g[i] = kApGuardWord;
  }
}

bool ap_stack_sound(int32_t cpu) {
  if (!has_stack(cpu)) return true;
  volatile uint32_t* g = guard_of(cpu);
  for (int32_t i = 0; i < kApGuardWords; i++) {
    if (g[i] != kApGuardWord) return false;
  }
  return true;
}
