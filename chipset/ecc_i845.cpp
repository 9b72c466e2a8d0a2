// ECC of the i845 family.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"
#include "errors/error.h"

namespace {
constexpr uint32_t kRegDramCtl = 0x7C;  // bits 21..20: ECC mode
constexpr uint32_t kRegSyndrome = 0x86;
constexpr uint32_t kRegErrAddr = 0x8C;
const int32_t kModes[4] = {0, kEccUnexpected, kEccDetect | kEccCorrect, kEccUnexpected};
}  // namespace

void setup_i845() {
  mem_ctrl.ecc_cap = kEccDetect | kEccCorrect;
  mem_ctrl.ecc_mode = mode_by_field(field(host_read(kRegDramCtl, 4), 21, 20), kModes);
}

void poll_i845() {
  uint32_t status = host_read(kRegErrSts, 2);
  if (!(status & kErrStsBits)) return;
  uint32_t a = host_read(kRegErrAddr, 4);
  uint32_t d = host_read(kRegSyndrome, 1);
  print_ecc_err((a & 0x3FFFFFFE) >> 8, (a & 0xFE) << 4, (status & kErrStsBits) == kErrStsCorrected,
                d, 0);
  host_write(kRegErrSts, 2, kErrStsBits);
}
