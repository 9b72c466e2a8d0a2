// ECC of the i820.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegMchCfg = 0xBE;   // bits 8..7: ECC mode
constexpr uint32_t kRegErrAddr = 0xC4;  // syndrome in bits 7..0
const int32_t kModes[4] = {0, kEccUnexpected, kEccDetect | kEccCorrect, kEccDetect | kEccCorrect};
}  // namespace

EccState setup_i820() {
  return {kEccDetect | kEccCorrect, mode_by_field(field(host_read(kRegMchCfg, 2), 8, 7), kModes)};
}

EccEvents poll_i820() {
  EccEvents events = poll_none();
  uint32_t status = host_read(kRegErrSts, 2);
  if (!(status & kErrStsBits)) return events;
  uint32_t a = host_read(kRegErrAddr, 4);
  // Counts as corrected only when bit 0 stands alone: with both flags set, 3 == 1 fails and the
  // single event goes in as uncorrected.
  add_ecc_event(
      events, {(a & 0xFFFFF000) >> 4, 0, (status & kErrStsBits) == kErrStsCorrected, a & 0xFF, 0});
  // Comes after the address read; left set, the flags would make the next poll report the same
  // error again.
  host_write(kRegErrSts, 2, kErrStsBits);
  return events;
}
