// The other processors' stacks: the pool's split among those that answered,
// and the guard at the bottom of each stack that tells an overflow.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "startup/cpus.h"

namespace {

// Processors in the machine, the boot processor included.
const int32_t kMachines[] = {1, 2, 4, 17, 18, 63, 64, 255};

// The table as start-up leaves it once `answered` others have answered:
// those with a full stack, each sized for them.
int32_t settle(int32_t answered) {
  int32_t used = ap_stacks_used(answered);
  cpu_table.count = used + 1;
  cpu_table.stack_size = ap_stack_size(used);
  return used;
}

char* slot(int32_t cpu) { return ap_stacks + (cpu - 1) * cpu_table.stack_size; }

std::vector<int32_t> unsound() {
  std::vector<int32_t> out;
  for (int32_t c = 0; c <= cpu_table.count; c++) {
    if (!ap_stack_sound(c)) out.push_back(c);
  }
  return out;
}

TEST(ApStacks, EveryUsedProcessorGetsAFullStackInsideThePool) {
  for (int32_t n : kMachines) {
    int32_t used = settle(n - 1);
    EXPECT_EQ(used, std::min(n - 1, (int32_t)kApStacksMost)) << n;
    if (used == 0) {
      EXPECT_EQ(cpu_table.stack_size, 0u);
      continue;
    }
    EXPECT_GE(cpu_table.stack_size, (uint32_t)kApStackMin) << n;
    EXPECT_EQ(cpu_table.stack_size % 16, 0u) << n;
    EXPECT_LE(used * cpu_table.stack_size, (uint32_t)kApStackPool) << n;
  }
  // The first start splits the pool among all those listed (at most
  // kMaxCpus): each has room above its guard to wait in.
  for (int32_t n : kMachines) {
    int32_t listed = std::min(n, (int32_t)kMaxCpus) - 1;
    if (listed > 0) EXPECT_GE(ap_stack_size(listed), (uint32_t)kApStackGuard + 512) << n;
  }
}

TEST(ApStacks, GuardTellsAnOverflowOfItsOwnStackOnly) {
  for (int32_t n : kMachines) {
    int32_t used = settle(n - 1);
    // Whatever the stacks held before: the guards are written over it.
    memset(ap_stacks, 0xAB, kApStackPool);
    ap_guards_set();
    EXPECT_EQ(unsound(), std::vector<int32_t>{}) << n;
    for (int32_t c = 1; c <= used; c++) {
      char* s = slot(c);
      // The stack used to its last byte above the guard: sound, and its
      // neighbours too.
      memset(s + kApStackGuard, 0x5C, cpu_table.stack_size - kApStackGuard);
      EXPECT_EQ(unsound(), std::vector<int32_t>{}) << n << " cpu " << c;
      // One byte into the guard, at its top or its bottom: this one only.
      for (uint32_t at : {(uint32_t)kApStackGuard - 1, 0u}) {
        char was = s[at];
        s[at] ^= 1;
        EXPECT_EQ(unsound(), std::vector<int32_t>{c}) << n << " cpu " << c << " byte " << at;
        s[at] = was;
      }
    }
    ap_guards_set();
    EXPECT_EQ(unsound(), std::vector<int32_t>{}) << n;
  }
  // The boot processor runs on the image's stack, not on the pool.
  settle(3);
  memset(ap_stacks, 0, kApStackPool);
  EXPECT_TRUE(ap_stack_sound(0));
  EXPECT_FALSE(ap_stack_sound(1));
}

}  // namespace
