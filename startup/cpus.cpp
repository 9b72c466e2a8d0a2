// The processor table and the other processors' stacks.
#include "startup/cpus.h"

extern "C" {
CpuTable cpu_table = {1, 0, 0, 0, {0}, {0}};
volatile uint8_t cpu_running[kMaxCpus];
volatile uint32_t cpus_stopping = 0;
__attribute__((aligned(16))) char ap_stacks[kApStackPool];
}
