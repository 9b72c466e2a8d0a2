// ECC of the E7500 family (E7500, E7501, E7505, E7205); the error registers
// are in function 1 of the host bridge.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kErrFn = 1;
constexpr uint32_t kDevE7205 = 0x255D;  // no scrubber
constexpr uint32_t kRegDevice = 0x02;
constexpr uint32_t kRegScrub = 0x52;    // bit 0: scrubbing on
constexpr uint32_t kRegDramCtl = 0x7C;  // bits 21..20: ECC mode, 2 = ECC
constexpr uint32_t kRegErrCmd = 0xE0;   // bit 0 masks error reporting
constexpr uint32_t kRegFerr = 0x80;     // 0:0.1 first error, bit 0 SEC, bit 1 DED
constexpr uint32_t kRegNerr = 0x82;     // 0:0.1 next errors
constexpr uint32_t kRegSecAddr = 0xA0;  // 0:0.1 corrected error address
constexpr uint32_t kRegDedAddr = 0xB0;  // 0:0.1 uncorrected error address
constexpr uint32_t kRegSecSyndrome = 0xD0;
constexpr uint32_t kAddrMask = 0x0FFFFFC0;  // bits 27..6 hold the page number from bit 6
constexpr uint32_t kErrBits = 3;
constexpr uint32_t kEccOn = 2;

uint32_t page_of_addr(uint32_t a) { return (a & kAddrMask) >> 6; }
}  // namespace

EccState setup_e7500() {
  EccState ecc = {kEccDetect | kEccCorrect, field(host_read(kRegDramCtl, 4), 21, 20) == kEccOn
                                                ? kEccDetect | kEccCorrect
                                                : 0};
  if (host_read(kRegDevice, 2) != kDevE7205) {
    ecc.cap_bits |= kEccScrub;
    if (bit(host_read(kRegScrub, 2), 0)) ecc.mode_bits |= kEccScrub;
    host_write(kRegErrCmd, 2, host_read(kRegErrCmd, 2) & 0xFE);
  }
  // Clear what the firmware left in the error logs.
  conf_write(kHostDev, kErrFn, kRegFerr, 1, kErrBits);
  conf_write(kHostDev, kErrFn, kRegNerr, 1, kErrBits);
  return ecc;
}

EccEvents poll_e7500() {
  EccEvents events = poll_none();
  uint32_t first = conf_read(kHostDev, kErrFn, kRegFerr, 1);
  uint32_t next = conf_read(kHostDev, kErrFn, kRegNerr, 1);
  if (bit(first, 0)) {
    uint32_t a = conf_read(kHostDev, kErrFn, kRegSecAddr, 4);
    uint32_t syndrome = conf_read(kHostDev, kErrFn, kRegSecSyndrome, 2);
    add_ecc_event(events, {page_of_addr(a), 0, 1, syndrome, 0});
    conf_write(kHostDev, kErrFn, kRegFerr, 1, first & kErrBits);
  }
  if (bit(first, 1)) {
    uint32_t a = conf_read(kHostDev, kErrFn, kRegDedAddr, 4);
    add_ecc_event(events, {page_of_addr(a), 0, 0, 0, 0});
    conf_write(kHostDev, kErrFn, kRegFerr, 1, first & kErrBits);
  }
  if (next & kErrBits) conf_write(kHostDev, kErrFn, kRegNerr, 1, next & kErrBits);
  return events;
}
