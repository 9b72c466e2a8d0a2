// FSB of the SiS Athlon chipsets: processor clock over the Athlon multiplier.
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kMsrHwcr = 0xC0010015;  // bits 27..24 multiplier code, bit 19 table
const float kMultA[16] = {11.0, 11.5, 12.0, 12.5, 5.0, 5.5, 6.0,  6.5,
                          7.0,  7.5,  8.0,  8.5,  9.0, 9.5, 10.0, 10.5};
const float kMultB[16] = {12.0, 19.0, 12.0, 20.0, 13.0, 13.5, 14.0, 21.0,
                          15.0, 22.0, 16.0, 16.5, 17.0, 18.0, 23.0, 24.0};
}  // namespace

float k7_multiplier() {
  uint32_t hwcr = (uint32_t)msr_read(kMsrHwcr);
  uint32_t code = field(hwcr, 27, 24);
  return bit(hwcr, 19) ? kMultB[code] : kMultA[code];
}

ClockReport fsb_sis(uint32_t cpu_mhz) {
  ClockReport r = {};
  set_mem_clock(r, cpu_mhz / k7_multiplier(), ClockLabel::kFsb);
  return r;
}
