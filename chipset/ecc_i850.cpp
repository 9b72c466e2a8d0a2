// ECC of the i850.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegMchCfg = 0x50;  // bits 8..7: ECC mode
const int32_t kModes[4] = {0, kEccUnexpected, kEccDetect | kEccCorrect, kEccUnexpected};
}  // namespace

EccState setup_i850() {
  return {kEccDetect | kEccCorrect, mode_by_field(field(host_read(kRegMchCfg, 2), 8, 7), kModes)};
}

EccEvents poll_i850() {
  EccEvents events = poll_none();
  uint32_t status = host_read(kRegErrSts, 2);
  // Writes back only the flags read above: if status held just bit 0, a multi-bit error logged
  // meanwhile keeps its bit 1 for the next poll.
  if (report_i840(status, 11, events)) host_write(kRegErrSts, 2, status & kErrStsBits);
  return events;
}
