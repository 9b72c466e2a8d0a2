// ECC of the i875P and i848/i865; the DRAM controller registers are in the
// memory-mapped window of the overflow device 0:6.0.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegErrAddr = 0x58;  // bits 31..12: page of the error
constexpr uint32_t kRegSyndrome = 0x5C;
constexpr uint32_t kRegChannel = 0x5D;  // bit 0
constexpr uint32_t kErrSingle = 1u << 0;
constexpr uint32_t kErrMulti = 1u << 7;
constexpr uint32_t kErrClear = kErrSingle | kErrMulti;
constexpr uint32_t kWinDramCtl = 0x6A;  // byte, bit 2: ECC on
}  // namespace

EccState setup_i875() {
  EccState ecc = {kEccDetect | kEccCorrect, 0};
  // The overflow device is hidden until enabled, and its window answers only
  // with memory decoding on.
  host_write(kRegDevEnable, 1, host_read(kRegDevEnable, 1) | 0x02);
  uint32_t cmd = conf_read(kI875Overflow, 0, kRegCommand, 2);
  conf_write(kI875Overflow, 0, kRegCommand, 2, cmd | kCommandMemory);
  uint32_t base = conf_read(kI875Overflow, 0, kRegBar0, 4);
  if (window_ok(base) && bit(window_read8(base, kWinDramCtl), 2)) {
    ecc.mode_bits = kEccDetect | kEccCorrect;
  }
  host_write(kRegErrSts, 2, kErrClear);
  return ecc;
}

EccEvents poll_i875() {
  EccEvents events = poll_none();
  uint32_t status = host_read(kRegErrSts, 2);
  if (!(status & kErrClear)) return events;
  uint32_t a = host_read(kRegErrAddr, 4);
  uint32_t d = host_read(kRegSyndrome, 1);
  uint32_t c = host_read(kRegChannel, 1);
  add_ecc_event(events, {(a & 0xFFFFF000) >> 12, 0, !(status & kErrMulti), d, (int32_t)(c & 1)});
  host_write(kRegErrSts, 2, kErrClear);
  return events;
}
