// ECC of the i845 family.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegDramCtl = 0x7C;  // bits 21..20: ECC mode
constexpr uint32_t kRegSyndrome = 0x86;
constexpr uint32_t kRegErrAddr = 0x8C;
// Only field value 2 means ECC on; 1 and 3 both map to kEccUnexpected, which lacks kEccDetect and
// so keeps polling off.
const int32_t kModes[4] = {0, kEccUnexpected, kEccDetect | kEccCorrect, kEccUnexpected};
}  // namespace

EccState setup_i845() {
  return {kEccDetect | kEccCorrect,
          mode_by_field(field(host_read(kRegDramCtl, 4), 21, 20), kModes)};
}

EccEvents poll_i845() {
  EccEvents events = poll_none();
  uint32_t status = host_read(kRegErrSts, 2);
  if (!(status & kErrStsBits)) return events;
  uint32_t a = host_read(kRegErrAddr, 4);
  uint32_t d = host_read(kRegSyndrome, 1);
  // Bits 29..8 are the page and bits 7..1 the offset inside it in 32-byte steps: 0x00012345 gives
  // page 0x123, offset 0x440.
  add_ecc_event(events, {(a & 0x3FFFFFFE) >> 8, (a & 0xFE) << 4,
                         (status & kErrStsBits) == kErrStsCorrected, d, 0});
  host_write(kRegErrSts, 2, kErrStsBits);
  return events;
}
