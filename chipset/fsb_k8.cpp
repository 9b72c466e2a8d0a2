// Memory clock of AMD64 processors: processor clock over the multiplier,
// times the DRAM clock ratio of the integrated controller.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kMsrFidVidStatus = 0xC0010042;  // bits 5..0: current frequency ID
constexpr uint32_t kMsrHwcr = 0xC0010015;          // bits 29..24: frequency ID
constexpr uint32_t kExtFidControl = 1u << 1;       // CPUID 0x80000007 EDX
constexpr uint32_t kRegDramConfigHi = 0x94;        // 0:18.2, bits 22..20: memory clock
const double kMemRatio[8] = {0.5, 1.0, 0.66666666666, 1.0, 0.75, 0.83333333333, 1.0, 1.0};

uint32_t frequency_id() {
  if (cpu_id.ext_info & kExtFidControl) return field((uint32_t)msr_read(kMsrFidVidStatus), 5, 0);
  return field((uint32_t)msr_read(kMsrHwcr), 29, 24);
}
}  // namespace

// Frequency ID f stands for a multiplier of 4 + f / 2.
double k8_multiplier(uint32_t fid) {
  double m = (fid >> 1) + 4.0;
  if (fid & 1) m += 0.5;
  return m;
}

ClockReport fsb_k8(uint32_t cpu_mhz) {
  ClockReport r = {};
  double ratio = kMemRatio[field(conf_read(kK8Dev, kK8Dram, kRegDramConfigHi, 4), 22, 20)];
  set_mem_clock(r, cpu_mhz / k8_multiplier(frequency_id()) * ratio, ClockLabel::kRam);
  return r;
}
