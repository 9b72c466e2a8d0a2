// FSB of the chipsets that give no clock themselves: the processor clock over
// its bus ratio.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/fsb.h"

namespace {
// The E7500 and E7501 run the memory at the FSB clock.
constexpr uint32_t kDevE7500 = 0x2540;
constexpr uint32_t kDevE7501 = 0x254C;
}  // namespace

ClockReport fsb_cpu_ratio(uint32_t cpu_mhz) {
  ClockReport r = {};
  int32_t ratio = get_bus_ratio();
  if (ratio <= 0) return r;  // no ratio, no clock to show
  uint32_t fsb = cpu_mhz / (uint32_t)ratio;
  set_fsb(r, FsbField::kSlash, fsb);
  uint32_t dev = chipset_table[mem_ctrl.index].device_id;
  if (dev == kDevE7500 || dev == kDevE7501) set_mem_clock(r, (float)fsb, ClockLabel::kRam);
  return r;
}
