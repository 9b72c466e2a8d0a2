// ECC of the AMD 761 and 762 system controllers.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
// Bits 11..10: ECC mode; bit 9 corrected, bit 8 uncorrected error seen;
// bits 7..4 and 3..0: the row of the corrected and the uncorrected error.
constexpr uint32_t kRegEcc = 0x48;
constexpr uint32_t kRegRowBase = 0xC0;  // 32-bit row base address, one per row
const int32_t kModes[4] = {0, kEccDetect, kEccDetect | kEccCorrect, kEccDetect | kEccCorrect};

void report(uint32_t row, int32_t corrected, EccEvents& events) {
  uint32_t base = host_read(kRegRowBase + 4 * row, 4);
  add_ecc_event(events, {(base & 0xFF800000) >> 12, 0, corrected, 0, 0});
}
}  // namespace

EccState setup_amd76x() {
  return {kEccDetect | kEccCorrect, mode_by_field(field(host_read(kRegEcc, 4), 11, 10), kModes)};
}

EccEvents poll_amd76x() {
  EccEvents events = poll_none();
  uint32_t status = host_read(kRegEcc, 4);
  if (bit(status, 9)) report(field(status, 7, 4), 1, events);
  if (bit(status, 8)) report(field(status, 3, 0), 0, events);
  // The error bits clear when written with 1.
  if (bit(status, 9) || bit(status, 8)) host_write(kRegEcc, 4, status);
  return events;
}
