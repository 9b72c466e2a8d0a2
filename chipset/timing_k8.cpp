// Memory timings and channel mode of the AMD64 integrated controller.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegTiming = 0x88;      // 0:18.2 CAS 2..0, tRCD 14..12, tRAS 23..20, tRP 26..24
constexpr uint32_t kRegDramConfig = 0x90;  // 0:18.2 bit 16: 128-bit wide
const char* const kCas[8] = {"", "2-", "3-", "", "", "2.5-", "", ""};
}  // namespace

void timings_k8() {
  uint32_t t = conf_read(kK8Dev, kK8Dram, kRegTiming, 4);
  uint32_t c = conf_read(kK8Dev, kK8Dram, kRegDramConfig, 4);
  put_cas_label();
  put_timing(kCas[field(t, 2, 0)]);
  put_timing_number(field(t, 14, 12));
  put_timing_number(field(t, 26, 24));
  put_ras(field(t, 23, 20));
  put_slash();
  put_channels(bit(c, 16), " Dual Channel (128 bits)", " Single Channel (64 bits)");
}
