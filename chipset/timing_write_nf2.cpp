// DRAM timing writer of the nForce2 controller: two registers of 0:0.1.
#include "chipset/pci.h"
#include "chipset/timing.h"

namespace {

constexpr uint32_t kDramDev = 0, kDramFn = 1;
constexpr uint32_t kRegCas = 0xA0;     // bits 6..4: CAS latency
constexpr uint32_t kRegTiming = 0x90;  // tRP 30..28, tRCD 22..20, tRAS 18..15
// Codes for the CAS options 1 to 3: CAS 2.5, 2 and 3.
constexpr uint8_t kCasCode[] = {6, 2, 3};

}  // namespace

void change_timing_nf2(int32_t cas, int32_t rcd, int32_t rp, int32_t ras) {
  uint32_t a = 0, t = 0;
  // A register that cannot be read is not written back either.
  bool have_a = pci_conf_read(0, kDramDev, kDramFn, kRegCas, 4, &a) == 0;
  bool have_t = pci_conf_read(0, kDramDev, kDramFn, kRegTiming, 4, &t) == 0;
  if (in_range(rcd, 2, 6)) t = with_field(t, 20, 3, rcd);
  if (in_range(rp, 2, 6)) t = with_field(t, 28, 3, rp);
  if (in_range(ras, 4, 14)) t = with_field(t, 15, 4, ras);
  if (in_range(cas, 1, 3)) a = with_field(a, 4, 3, kCasCode[cas - 1]);
  if (have_a) pci_conf_write(0, kDramDev, kDramFn, kRegCas, 4, a);
  if (have_t) pci_conf_write(0, kDramDev, kDramFn, kRegTiming, 4, t);
  __delay(kSettle);
}
