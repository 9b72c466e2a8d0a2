// FSB and memory clock of the i945, from the clock configuration in the
// memory-mapped window.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kWinClockCfg = 0xC00;  // 16 bits, bits 6..4 memory clock code
const double kMultiplier[8] = {1.0, 1.0, 1.33334, 1.66667, 2.0, 1.0, 1.0, 1.0};
}  // namespace

void fsb_i945() {
  int32_t ratio = get_bus_ratio();
  if (ratio <= 0) return;
  uint32_t fsb = cpu_mhz() / (uint32_t)ratio;
  uint32_t m = host_read(kRegMchBar, 4) & kMchBarMask;
  if (window_ok(m)) {
    uint32_t f = field(window_read16(m, kWinClockCfg), 6, 4);
    print_fsb_info(fsb * kMultiplier[f], "RAM : ");
  }
  print_fsb_field("- FSB : ", 1, fsb, 4);
}
