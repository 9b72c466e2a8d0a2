// FSB and memory clock of the i875P and i848/i865.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegClockCfg = 0xC6;  // bits 1..0 FSB, bits 11..10 memory/FSB ratio
// Memory clock divisor by FSB code a, then ratio code b.
const double kDivisor[4][4] = {{0.75, 0.75, 0.75, 0.75},
                               {1.0, 0.8, 0.6666666666, 1.0},
                               {1.5, 1.25, 1.0, 1.0},
                               {1.0, 1.0, 1.0, 1.0}};
}  // namespace

ClockReport fsb_i875(uint32_t cpu_mhz) {
  ClockReport r = {};
  int32_t ratio = get_bus_ratio();
  if (ratio <= 0) return r;
  uint32_t fsb = cpu_mhz / (uint32_t)ratio;
  uint32_t cfg = host_read(kRegClockCfg, 2);
  set_mem_clock(r, fsb / kDivisor[field(cfg, 1, 0)][field(cfg, 11, 10)], ClockLabel::kRam);
  // With ECC on the chipset line has no room left for the FSB.
  if (mem_ctrl.ecc_mode == 0) set_fsb(r, FsbField::kDash, fsb);
  return r;
}
