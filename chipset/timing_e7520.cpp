// Memory timings and channel mode of the E7520 and E7320.
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegTiming = 0x78;    // CAS 3..2, tRCD 10, tRP 9, tRAS 15..14
constexpr uint32_t kRegChannels = 0x9A;  // bits 3..0 above 11: both channels in use
}  // namespace

TimingReport timings_e7520() {
  uint32_t t = host_read(kRegTiming, 4);
  uint32_t x = host_read(kRegChannels, 2);
  return {true,
          PatMode::kNotShown,
          DramType::kNotShown,
          10 * (field(t, 3, 2) + 2),
          bit(t, 10) + 3u,
          bit(t, 9) + 3u,
          field(t, 15, 14) + 11,
          field(x, 3, 0) > 11 ? Channels::kDual128 : Channels::kSingle64};
}
