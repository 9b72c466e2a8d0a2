// The processor's bus ratio, from the Intel clock MSRs.
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kMsrEblCrPoweron = 0x2A;
constexpr uint32_t kMsrEbcFrequencyId = 0x2C;
// Early Pentium 4 (models 0 and 1) code the ratio in four bits.
const int32_t kRatios[16] = {16, 17, 18, 19, 20, 21, 22, 23, 8, 9, 10, 11, 12, 13, 14, 15};
}  // namespace

extern "C" int32_t get_bus_ratio() {
  if (cpu_id.family == 6) return (int32_t)field((uint32_t)msr_read(kMsrEblCrPoweron), 26, 22);
  if (cpu_id.model <= 1) return kRatios[field((uint32_t)msr_read(kMsrEblCrPoweron), 11, 8)];
  return (int32_t)field((uint32_t)msr_read(kMsrEbcFrequencyId), 28, 24);
}
