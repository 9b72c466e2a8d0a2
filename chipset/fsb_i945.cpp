// FSB and memory clock of the i945, from the clock configuration in the
// memory-mapped window.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kWinClockCfg = 0xC00;  // 16 bits, bits 6..4 memory clock code
const double kMultiplier[8] = {1.0, 1.0, 1.33334, 1.66667, 2.0, 1.0, 1.0, 1.0};
}  // namespace

ClockReport fsb_i945(uint32_t cpu_mhz) {
  ClockReport r = {};
  int32_t ratio = get_bus_ratio();
  if (ratio <= 0) return r;
  uint32_t fsb = cpu_mhz / (uint32_t)ratio;
  uint32_t m = host_read(kRegMchBar, 4) & kMchBarMask;
  if (window_ok(m)) {
    uint32_t f = field(window_read16(m, kWinClockCfg), 6, 4);
    set_mem_clock(r, fsb * kMultiplier[f], ClockLabel::kRam);
  }
  set_fsb(r, FsbField::kDash, fsb);
  return r;
}
