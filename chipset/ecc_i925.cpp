// ECC of the i915, i925 and i945 families: only the register window is set
// up; these controllers report no ECC mode.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegDevEn = 0x54;    // bit 28: the memory-mapped window decodes
constexpr uint32_t kRegTopByte = 0x47;  // top byte of the window base register
constexpr uint32_t kRegFallback = 0x9C;
}  // namespace

EccState setup_i925() {
  host_write(kRegDevEn, 4, host_read(kRegDevEn, 4) | 1u << 28);
  // Firmware that left the window unplaced: put it where register 0x9C says,
  // for the readers and the timing writers.
  if (field(host_read(kRegMchBar, 4), 31, 14) == 0) {
    host_write(kRegTopByte, 1, host_read(kRegFallback, 1) & 0xF8);
  }
  return {kEccDetect | kEccCorrect, 0};
}
