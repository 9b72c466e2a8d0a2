// ECC of the 440GX.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegNbxCfg = 0x50;  // bits 8..7: DRAM data integrity mode
constexpr uint32_t kRegErrCmd = 0x80;  // error address in bits 31..12, type in 1..0
// Bit 0 single-bit, bit 4 multi-bit error.  Read and cleared as a byte: a
// 16-bit access at this odd register would, under mechanism 1, reach the
// error command register 0x90 instead.
constexpr uint32_t kRegGxErrSts = 0x91;
constexpr uint32_t kTypeBits = 3;
constexpr uint32_t kTypeCorrected = 1;
const int32_t kModes[4] = {0, kEccDetect, kEccDetect | kEccCorrect, kEccDetect | kEccCorrect};
}  // namespace

EccState setup_i440gx() {
  return {kEccDetect | kEccCorrect, mode_by_field(field(host_read(kRegNbxCfg, 4), 8, 7), kModes)};
}

EccEvents poll_i440gx() {
  EccEvents events = poll_none();
  uint32_t status = host_read(kRegGxErrSts, 1);
  if (!bit(status, 0) && !bit(status, 4)) return events;
  uint32_t a = host_read(kRegErrCmd, 4);
  if (a & kTypeBits) add_ecc_event(events, {a >> 12, 0, (a & kTypeBits) == kTypeCorrected, 0, 0});
  host_write(kRegGxErrSts, 1, 0x11);
  host_write(kRegErrCmd, 4, kTypeBits);
  return events;
}
