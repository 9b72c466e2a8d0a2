// Memory type, timings and channel mode of the i915, i925 and i945
// families, from the memory-mapped window.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"
#include "console/screen.h"

namespace {
constexpr uint32_t kWinTiming = 0x114;
constexpr uint32_t kWinDramType = 0x120;  // bits 1..0: 2 = DDR2
constexpr uint32_t kWinChannels = 0x200;  // bits 1..0
constexpr uint32_t kDdr2 = 2;
constexpr uint32_t kDevI945 = 0x2770;  // one more tRAS bit
const char* const kCasDdr2[4] = {"5-", "4-", "3-", "3-"};
const char* const kCasDdr[4] = {"3-", "2.5-", "2-", "2-"};
const char* const kChannels[4] = {" Single Channel (64 bits)", " Dual Channel (Asymmetric)",
                                  " Dual Channel (Interleaved)", " Single Channel (64 bits)"};
}  // namespace

void timings_i925() {
  uint32_t m = host_read(kRegMchBar, 4) & kMchBarMask;
  if (!window_ok(m)) return;
  uint32_t t = window_read32(m, kWinTiming);
  uint32_t type = field(window_read32(m, kWinDramType), 1, 0);
  uint32_t d = window_read32(m, kWinChannels);
  cprint(5, col + 1, type == kDdr2 ? "- Type : DDR-II" : "- Type : DDR-I");
  put_cas_label();
  put_timing((type == kDdr2 ? kCasDdr2 : kCasDdr)[field(t, 9, 8)]);
  put_timing_number(field(t, 5, 4) + 2);
  put_timing_number(field(t, 1, 0) + 2);
  bool i945 = chipset_table[mem_ctrl.index].device_id == kDevI945;
  put_ras(i945 ? field(t, 23, 19) : field(t, 23, 20));
  put_slash();
  put_timing(kChannels[field(d, 1, 0)]);
}
