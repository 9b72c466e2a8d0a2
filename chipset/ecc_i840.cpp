// ECC of the i840; its error log is shared by the i850 and i860.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegMchCfg = 0x50;  // bits 8..7: ECC mode
constexpr uint32_t kRegErrCmd = 0xE2;
constexpr uint32_t kRegErrAddr = 0xE4;  // bit 0: channel
constexpr uint32_t kErrCmdClear = 0x0C00;
const int32_t kModes[4] = {0, kEccUnexpected, kEccDetect | kEccCorrect, kEccDetect | kEccCorrect};
}  // namespace

EccState setup_i840() {
  return {kEccDetect | kEccCorrect, mode_by_field(field(host_read(kRegMchCfg, 2), 8, 7), kModes)};
}

// Only reads the log: events stays untouched on false, and on true the caller must clear the
// status, or the next poll adds the error again.
bool report_i840(uint32_t status, int32_t page_shift, EccEvents& events) {
  if (!(status & kErrStsBits)) return false;
  uint32_t a = host_read(kRegErrAddr, 4);
  uint32_t d = host_read(kRegErrCmd, 2);
  // With a shift of 11, address register 0x00800001 gives page 0x1000 on channel 1.
  add_ecc_event(events, {a >> page_shift, 0, (status & kErrStsBits) == kErrStsCorrected, d & 0xFF,
                         (int32_t)(a & 1)});
  return true;
}

EccEvents poll_i840() {
  EccEvents events = poll_none();
  if (!report_i840(host_read(kRegErrSts, 2), 11, events)) return events;
  // Waits until report_i840 has taken the syndrome from the low byte of this same register.
  host_write(kRegErrCmd, 2, kErrCmdClear);
  host_write(kRegErrSts, 2, kErrStsBits);
  return events;
}
