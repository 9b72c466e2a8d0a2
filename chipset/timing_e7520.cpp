// Memory timings and channel mode of the E7520 and E7320.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegTiming = 0x78;    // CAS 3..2, tRCD 10, tRP 9, tRAS 15..14
constexpr uint32_t kRegChannels = 0x9A;  // bits 3..0 above 11: both channels in use
}  // namespace

void timings_e7520() {
  uint32_t t = host_read(kRegTiming, 4);
  uint32_t x = host_read(kRegChannels, 2);
  print_timings_info((float)(field(t, 3, 2) + 2), bit(t, 10) + 3, bit(t, 9) + 3,
                     (int32_t)field(t, 15, 14) + 11);
  put_channels(field(x, 3, 0) > 11, "/ Dual Channel (128 bits)", "/ Single Channel (64 bits)");
}
