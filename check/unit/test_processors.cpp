// The processors' service on a machine where only the boot processor runs:
// jobs for processor 0 run on the caller, others are not there to run.
#include <gtest/gtest.h>

#include <vector>

#include "control/processors.h"
#include "startup/cpu_id.h"

namespace {

std::vector<int> ran;

void note(int32_t cpu, void* arg) { ran.push_back(cpu * 100 + *(int*)arg); }

TEST(Processors, OneProcessorRunsItsPartOnTheCaller) {
  // No APIC in CPUID: discovery finds the boot processor alone, quietly.
  cpu_id.max_leaf = 1;
  cpu_id.features = 0;
  EXPECT_EQ(cpus_discover(), nullptr);
  EXPECT_EQ(cpus_found(), 1);
  EXPECT_EQ(cpu_self(), 0);
  const struct {
    uint32_t first, count;
    std::vector<int> ran;
  } cases[] = {{0, 1, {7}}, {0, 64, {7}}, {1, 3, {}}, {0, 0, {}}};
  for (const auto& c : cases) {
    ran.clear();
    int arg = 7;
    cpus_run(c.first, c.count, note, &arg);
    EXPECT_EQ(ran, c.ran) << c.first << "+" << c.count;
  }
  cpus_park();  // nothing to park: returns
  cpus_roll_call();
  EXPECT_EQ(cpu_jobs[0], 1u);
}

}  // namespace
