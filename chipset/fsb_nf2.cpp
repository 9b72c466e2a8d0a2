// FSB and memory clock of the nForce2: the Athlon's bus clock and the
// memory/FSB ratio of the memory controller (0:0.3).
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kMemFn = 3;
constexpr uint32_t kRegClockRatio = 0x70;  // bits 3..0 FSB part a, 7..4 memory part b
constexpr uint32_t kRegClockRatioAlt = 0x7C;
}  // namespace

ClockReport fsb_nf2(uint32_t cpu_mhz) {
  ClockReport rep = {};
  double fsb = cpu_mhz / (double)k7_multiplier();
  uint32_t r = conf_read(kHostDev, kMemFn, kRegClockRatio, 4);
  if (field(r, 3, 0) == 0 || field(r, 7, 4) == 0)
    r = conf_read(kHostDev, kMemFn, kRegClockRatioAlt, 4);
  uint32_t a = field(r, 3, 0), b = field(r, 7, 4);
  // Without both parts of the ratio the memory clock is not known.
  if (a != 0 && b != 0) set_mem_clock(rep, fsb * b / a, ClockLabel::kRam);
  set_fsb(rep, FsbField::kSlashTight, (uint32_t)fsb);
  return rep;
}
