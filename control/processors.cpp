// The processors' service.
#include "control/processors.h"

int32_t cpus_found() { return cpu_table.count; }

void cpus_run(uint32_t first, uint32_t count, CpuJob job, void* arg) {
  if (first == 0 && count > 0) job(0, arg);
}

void cpus_park() {}

const char* cpus_discover() { return nullptr; }
