// Memory timings of the i852 and i855GM, whose DRAM controller is 0:0.1.
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kDramFn = 1;
constexpr uint32_t kRegTiming = 0x60;  // bit 5 CAS 2, tRCD 3..2, tRP 1..0, tRAS 10..9
const uint32_t kClocks[4] = {4, 3, 2, 2};
const uint32_t kRas[4] = {8, 7, 6, 5};
}  // namespace

TimingReport timings_i852() {
  uint32_t t = conf_read(kHostDev, kDramFn, kRegTiming, 4);
  return {true,
          PatMode::kNotShown,
          DramType::kNotShown,
          bit(t, 5) ? 20u : 25u,
          kClocks[field(t, 3, 2)],
          kClocks[field(t, 1, 0)],
          kRas[field(t, 10, 9)],
          Channels::kNotShown};
}
