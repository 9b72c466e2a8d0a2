// ECC of the AMD 751 system controller: one error flag per memory row.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegRowBase = 0x40;  // 16-bit row base address, one per row
constexpr uint32_t kRegEccStatus = 0x58;
constexpr uint32_t kRegEccMode = 0x5A;  // bit 2: ECC on
constexpr int32_t kRows = 6;
constexpr uint32_t kTypeCorrected = 2;  // status bits 9..8
}  // namespace

EccState setup_amd751() {
  return {kEccDetect | kEccCorrect,
          bit(host_read(kRegEccMode, 2), 2) ? kEccDetect | kEccCorrect : 0};
}

EccEvents poll_amd751() {
  EccEvents events = poll_none();
  uint32_t status = host_read(kRegEccStatus, 2);
  uint32_t type = field(status, 9, 8);
  if (type == 0) return events;
  for (int32_t i = 0; i < kRows; i++) {
    if (!bit(status, i)) continue;
    uint32_t base = host_read(kRegRowBase + 2 * i, 2);
    add_ecc_event(events, {(base & 0xFF80) << 4, 0, type == kTypeCorrected, 0, 0});
  }
  host_write(kRegEccStatus, 2, 0);
  return events;
}
