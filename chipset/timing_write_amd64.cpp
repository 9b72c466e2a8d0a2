// Timing writers of the AMD64 processors' memory controller (0:18.2): the
// DRAM timings, and the further controller parameters of the options menu.
#include "chipset/pci.h"
#include "chipset/timing.h"

namespace {

constexpr uint32_t kRegTimingLow = 0x88;   // tRC, tRRD, tRCD, tRAS, tRP, tWR
constexpr uint32_t kRegTimingHigh = 0x8C;  // tWTR, tRWT, refresh rate
constexpr uint32_t kRegConfigHigh = 0x90;  // bypass count, 1T/2T command rate

// Reads a register of 0:18.2, lets `edit` change it and writes it back;
// a register that cannot be read is left alone.
template <typename Edit>
void rewrite(uint32_t reg, Edit edit) {
  uint32_t value = 0;
  if (pci_conf_read(0, kAmd64Node, kAmd64Dram, reg, 4, &value) != 0) return;
  pci_conf_write(0, kAmd64Node, kAmd64Dram, reg, 4, edit(value));
  __delay(kSettle);
}

// Bypass counts 2, 4, 8 and 16 as codes 0 to 3; -1 for any other count.
int32_t bypass_code(int32_t count) {
  for (int32_t code = 0; code < 4; code++) {
    if (count == 2 << code) return code;
  }
  return -1;
}

}  // namespace

void change_timing_amd64(int32_t, int32_t rcd, int32_t rp, int32_t ras) {
  rewrite(kRegTimingLow, [=](uint32_t t) {
    if (in_range(rcd, 1, 6)) t = with_field(t, 12, 3, rcd);
    if (in_range(rp, 1, 6)) t = with_field(t, 24, 3, rp);
    if (in_range(ras, 5, 14)) t = with_field(t, 20, 4, ras);
    return t;
  });
}

bool amd64_tweak(int32_t rdwr, int32_t wrrd, int32_t refresh, int32_t cmdrate, int32_t trc,
                 int32_t trrd, int32_t bypass, int32_t twr) {
  rewrite(kRegTimingLow, [=](uint32_t t) {
    if (in_range(trc, 7, 20)) t = with_field(t, 4, 4, trc - 7);
    if (in_range(trrd, 2, 4)) t = with_field(t, 16, 3, trrd);
    if (in_range(twr, 2, 3)) t = with_field(t, 28, 1, twr - 2);
    return t;
  });
  rewrite(kRegTimingHigh, [=](uint32_t t) {
    if (in_range(wrrd, 1, 2)) t = with_field(t, 0, 1, wrrd - 1);
    if (in_range(rdwr, 1, 6)) t = with_field(t, 4, 3, rdwr - 1);
    if (in_range(refresh, 1, 3)) t = with_field(t, 11, 2, refresh - 1);
    return t;
  });
  rewrite(kRegConfigHigh, [=](uint32_t t) {
    if (in_range(cmdrate, 1, 2)) t = with_field(t, 28, 1, cmdrate - 1);
    int32_t code = bypass_code(bypass);
    if (code >= 0) t = with_field(t, 14, 2, code);
    return t;
  });
  return true;
}
