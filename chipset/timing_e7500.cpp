// Memory timings and channel mode of the E7500 and E7501.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegTiming = 0x78;   // bit 4 CAS 2, bit 1 tRCD 2, bit 0 tRP 2
constexpr uint32_t kRegDramCtl = 0x7C;  // bit 22: dual channel
const int32_t kRas[4] = {7, 6, 5, 7};
}  // namespace

void timings_e7500() {
  uint32_t t = host_read(kRegTiming, 4);
  uint32_t c = host_read(kRegDramCtl, 4);
  print_timings_info(bit(t, 4) ? 2.0f : 2.5f, bit(t, 1) ? 2 : 3, bit(t, 0) ? 2 : 3,
                     kRas[field(t, 10, 9)]);
  put_channels(bit(c, 22), "/ Dual Channel (128 bits)", "/ Single Channel (64 bits)");
}
