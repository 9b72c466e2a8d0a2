// FSB and memory clock of the i915 and i925 families, from the clock
// configuration in the memory-mapped window.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kWinClockCfg = 0xC00;  // bits 5..4 memory clock code
constexpr uint32_t kWinDramType = 0x120;  // bits 1..0: 2 = DDR2
constexpr uint32_t kDdr2 = 2;
constexpr uint32_t kDevI915Mobile = 0x2590;

double multiplier(uint32_t c, uint32_t type, uint32_t dev) {
  uint32_t f = field(c, 5, 4);
  if (type != kDdr2) return f == 1 ? 0.8 : 1.0;
  if (bit(c, 2)) return f == 2 ? 0.75 : 1.0;
  if (f == 1) return 0.66667;
  if (f == 2) return dev == kDevI915Mobile ? 1.5 : 1.0;
  if (f == 3) return !bit(c, 0) ? 1.33334 : dev == kDevI915Mobile ? 2.0 : 1.5;
  return 1.0;
}
}  // namespace

ClockReport fsb_i925(uint32_t cpu_mhz) {
  ClockReport r = {};
  int32_t ratio = get_bus_ratio();
  if (ratio <= 0) return r;
  uint32_t fsb = cpu_mhz / (uint32_t)ratio;
  uint32_t m = host_read(kRegMchBar, 4) & kMchBarMask;
  if (window_ok(m)) {
    uint32_t c = window_read32(m, kWinClockCfg);
    uint32_t type = field(window_read32(m, kWinDramType), 1, 0);
    set_mem_clock(r, fsb * multiplier(c, type, chipset_table[mem_ctrl.index].device_id),
                  ClockLabel::kRam);
  }
  set_fsb(r, FsbField::kDash, fsb);
  return r;
}
