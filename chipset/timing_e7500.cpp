// Memory timings and channel mode of the E7500 and E7501.
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegTiming = 0x78;   // bit 4 CAS 2, bit 1 tRCD 2, bit 0 tRP 2
constexpr uint32_t kRegDramCtl = 0x7C;  // bit 22: dual channel
const uint32_t kRas[4] = {7, 6, 5, 7};
}  // namespace

TimingReport timings_e7500() {
  uint32_t t = host_read(kRegTiming, 4);
  uint32_t c = host_read(kRegDramCtl, 4);
  return {true,
          PatMode::kNotShown,
          DramType::kNotShown,
          bit(t, 4) ? 20u : 25u,
          bit(t, 1) ? 2u : 3u,
          bit(t, 0) ? 2u : 3u,
          kRas[field(t, 10, 9)],
          bit(c, 22) ? Channels::kDual128 : Channels::kSingle64};
}
