// Memory timings and channel mode of the AMD64 integrated controller.
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegTiming = 0x88;      // 0:18.2 CAS 2..0, tRCD 14..12, tRAS 23..20, tRP 26..24
constexpr uint32_t kRegDramConfig = 0x90;  // 0:18.2 bit 16: 128-bit wide
constexpr uint32_t kN = kNotKnown;
const uint32_t kCasTenths[8] = {kN, 20, 30, kN, kN, 25, kN, kN};
}  // namespace

TimingReport timings_k8() {
  uint32_t t = conf_read(kK8Dev, kK8Dram, kRegTiming, 4);
  uint32_t c = conf_read(kK8Dev, kK8Dram, kRegDramConfig, 4);
  return {true,
          PatMode::kNotShown,
          DramType::kNotShown,
          kCasTenths[field(t, 2, 0)],
          field(t, 14, 12),
          field(t, 26, 24),
          field(t, 23, 20),
          bit(c, 16) ? Channels::kDual128 : Channels::kSingle64};
}
