// Memory timings of the i855PM.
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegTiming = 0x78;  // bit 4 CAS 2, bit 2 tRCD 2, bit 0 tRP 2
// Code 3 stands for no tRAS.
const uint32_t kRas[4] = {7, 6, 5, kNotKnown};
}  // namespace

TimingReport timings_i855pm() {
  uint32_t t = host_read(kRegTiming, 4);
  return {true,
          PatMode::kNotShown,
          DramType::kNotShown,
          bit(t, 4) ? 20u : 25u,
          bit(t, 2) ? 2u : 3u,
          bit(t, 0) ? 2u : 3u,
          kRas[field(t, 10, 9)],
          Channels::kNotShown};
}
