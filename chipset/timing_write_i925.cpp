// DRAM timing writer of the i915, i925X and i945 controllers, whose timing
// word sits in the register window named by register 0x44 of 0:0.0.
#include "chipset/timing.h"

namespace {

constexpr uint32_t kDrt = 0x114;  // DRAM timing word
constexpr uint32_t kI945 = 0x2770;
// Codes for the CAS options 1 to 3 (bits 9..8): CAS 2.5, 2, 3 on DDR
// memory, CAS 4, 3, 5 on DDR-II.
constexpr uint8_t kCasCode[] = {1, 2, 0};

}  // namespace

void change_timing_i925(int32_t cas, int32_t rcd, int32_t rp, int32_t ras) {
  uint32_t window = mch_window();
  if (!window) return;
  uint32_t t = mmio_read32(window + kDrt);
  if (in_range(rcd, 2, 5)) t = with_field(t, 4, 3, rcd - 2);
  if (in_range(rp, 2, 5)) t = with_field(t, 0, 3, rp - 2);
  // The i945 keeps tRAS one bit wider, from bit 19.
  bool i945 = in_range(memctr, 0, kTimingRows - 1) && timing_table[memctr].device_id == kI945;
  if (in_range(ras, 4, 15)) t = i945 ? with_field(t, 19, 5, ras) : with_field(t, 20, 4, ras);
  if (in_range(cas, 1, 3)) t = with_field(t, 8, 2, kCasCode[cas - 1]);
  mmio_write32(window + kDrt, t);
  __delay(kSettle);
}
