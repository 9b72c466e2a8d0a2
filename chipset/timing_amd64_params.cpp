// The parameters of the AMD64 processors' memory controller (0:18.2) that
// the options menu shows, from its timing and configuration registers.
#include "chipset/pci.h"
#include "chipset/timing.h"

namespace {

constexpr uint32_t kRegTimingLow = 0x88;   // tRC 7..4, tRRD 18..16, tWR 28
constexpr uint32_t kRegTimingHigh = 0x8C;  // tWTR 0, tRWT 6..4, refresh 12..11
constexpr uint32_t kRegConfigHigh = 0x90;  // bypass count 15..14, command rate 28

int32_t bits(uint32_t word, int32_t low, int32_t width) {
  return (int32_t)((word >> low) & ((1u << width) - 1));
}

bool read(uint32_t reg, uint32_t* value) {
  return pci_conf_read(0, kAmd64Node, kAmd64Dram, reg, 4, value) == 0;
}

}  // namespace

void read_amd64_params(Amd64Params& p) {
  uint32_t t = 0;
  if (read(kRegTimingLow, &t)) {
    p.trc_clocks = bits(t, 4, 4) + 7;
    p.trrd_clocks = bits(t, 16, 3);
    p.twr_clocks = bits(t, 28, 1) + 2;
  }
  if (read(kRegTimingHigh, &t)) {
    p.rdwr_clocks = bits(t, 4, 3) + 1;
    p.wrrd_clocks = bits(t, 0, 1) + 1;
    p.refresh_option = bits(t, 11, 2) + 1;
  }
  if (read(kRegConfigHigh, &t)) {
    p.cmdrate_clocks = bits(t, 28, 1) + 1;
    p.bypass_count = 2 << bits(t, 14, 2);
  }
}
