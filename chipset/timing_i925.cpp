// Memory type, timings and channel mode of the i915, i925 and i945
// families, from the memory-mapped window.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kWinTiming = 0x114;
constexpr uint32_t kWinDramType = 0x120;  // bits 1..0: 2 = DDR2
constexpr uint32_t kWinChannels = 0x200;  // bits 1..0
constexpr uint32_t kDdr2 = 2;
constexpr uint32_t kDevI945 = 0x2770;  // one more tRAS bit
const uint32_t kCasDdr2[4] = {50, 40, 30, 30};
const uint32_t kCasDdr[4] = {30, 25, 20, 20};
const Channels kChannels[4] = {Channels::kSingle64, Channels::kDualAsymmetric,
                               Channels::kDualInterleaved, Channels::kSingle64};
}  // namespace

TimingReport timings_i925() {
  uint32_t m = host_read(kRegMchBar, 4) & kMchBarMask;
  if (!window_ok(m)) return timings_none();
  uint32_t t = window_read32(m, kWinTiming);
  uint32_t type = field(window_read32(m, kWinDramType), 1, 0);
  uint32_t d = window_read32(m, kWinChannels);
  bool i945 = chipset_table[mem_ctrl.index].device_id == kDevI945;
  return {true,
          PatMode::kNotShown,
          type == kDdr2 ? DramType::kDdr2 : DramType::kDdr1,
          (type == kDdr2 ? kCasDdr2 : kCasDdr)[field(t, 9, 8)],
          field(t, 5, 4) + 2,
          field(t, 1, 0) + 2,
          i945 ? field(t, 23, 19) : field(t, 23, 20),
          kChannels[field(d, 1, 0)]};
}
