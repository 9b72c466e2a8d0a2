// ECC of the i860.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegMchCfg = 0x50;  // bits 8..7: ECC mode
const int32_t kModes[4] = {0, kEccUnexpected, kEccDetect | kEccCorrect, kEccUnexpected};
}  // namespace

EccState setup_i860() {
  EccState ecc = {kEccDetect | kEccCorrect,
                  mode_by_field(field(host_read(kRegMchCfg, 2), 8, 7), kModes)};
  // Keep only the error flags, which clear by being written back.
  host_write(kRegErrSts, 2, host_read(kRegErrSts, 2) & kErrStsBits);
  return ecc;
}

EccEvents poll_i860() {
  EccEvents events = poll_none();
  uint32_t status = host_read(kRegErrSts, 2);
  if (report_i840(status, 9, events)) host_write(kRegErrSts, 2, status & kErrStsBits);
  return events;
}
