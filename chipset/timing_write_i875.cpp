// DRAM timing writer of the i848, i865 and i875P controllers, whose timing
// word sits in the register window of device 0:6.0.
#include "chipset/pci.h"
#include "chipset/timing.h"

namespace {

constexpr uint32_t kWindowDev = 6;
constexpr uint32_t kRegBar = 0x10;
constexpr uint32_t kBarFlags = 0xF;       // memory BAR type bits
constexpr uint32_t kWindowSize = 0x1000;  // 4 KB of registers
constexpr uint32_t kDrt = 0x60;           // DRAM timing word

// Codes for 2 to 5 clocks, shared by tRCD (bits 3..2) and tRP (bits 1..0).
constexpr uint8_t kDelayCode[] = {2, 1, 0, 0};
// Codes for the CAS options 1 to 3: CAS 2.5, 2 and 3 (bits 6..5).
constexpr uint8_t kCasCode[] = {0, 1, 2};

}  // namespace

void change_timing_i875(int32_t cas, int32_t rcd, int32_t rp, int32_t ras) {
  uint32_t bar = 0;
  if (pci_conf_read(0, kWindowDev, 0, kRegBar, 4, &bar) != 0) return;
  uint32_t base = bar & ~kBarFlags;
  // A hidden or unprogrammed device gives 0 or all ones: no window to write.
  if (base == 0 || base > 0 - kWindowSize) return;
  uint32_t t = mmio_read32(base + kDrt);
  if (in_range(rcd, 2, 5)) t = with_field(t, 2, 2, kDelayCode[rcd - 2]);
  if (in_range(rp, 2, 5)) t = with_field(t, 0, 2, kDelayCode[rp - 2]);
  if (in_range(ras, 5, 10)) t = with_field(t, 7, 3, 10 - ras);
  if (in_range(cas, 1, 3)) t = with_field(t, 5, 2, kCasCode[cas - 1]);
  mmio_write32(base + kDrt, t);
  __delay(kSettle);
}
