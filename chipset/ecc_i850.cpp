// ECC of the i850.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegMchCfg = 0x50;  // bits 8..7: ECC mode
const int32_t kModes[4] = {0, kEccUnexpected, kEccDetect | kEccCorrect, kEccUnexpected};
}  // namespace

void setup_i850() {
  mem_ctrl.ecc_cap = kEccDetect | kEccCorrect;
  mem_ctrl.ecc_mode = mode_by_field(field(host_read(kRegMchCfg, 2), 8, 7), kModes);
}

void poll_i850() {
  uint32_t status = host_read(kRegErrSts, 2);
  if (report_i840(status, 11)) host_write(kRegErrSts, 2, status & kErrStsBits);
}
