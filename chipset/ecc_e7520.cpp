// ECC of the E7520 and E7320; the error registers are in function 1 of the
// host bridge.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kErrFn = 1;
constexpr uint32_t kRegScrub = 0x52;    // bits 1..0: 2 = scrubbing on
constexpr uint32_t kRegDramCtl = 0x7C;  // bits 21..20: ECC on when either is set
constexpr uint32_t kRegSmiCtl = 0xF4;   // bit 5 enables the error logs
constexpr uint32_t kRegFerr = 0x80;     // 0:0.1 first error, 16 bits
constexpr uint32_t kRegNerr = 0x82;     // 0:0.1 next errors
constexpr uint32_t kRegCeAddr = 0xA0;   // 0:0.1 corrected error address
constexpr uint32_t kRegUeAddr = 0xA4;   // 0:0.1 uncorrected error address
constexpr uint32_t kRegCeSyndrome = 0xC4;
constexpr uint32_t kCorrectedBits = 0x0101;    // one per channel
constexpr uint32_t kUncorrectedBits = 0x4646;  // one set per channel
constexpr uint32_t kAllBits = 0x4747;
constexpr uint32_t kAddrMask = 0x7FFFFFFC;  // the page number from bit 2
constexpr uint32_t kScrubOn = 2;

uint32_t page_of_addr(uint32_t a) { return (a & kAddrMask) >> 2; }
}  // namespace

EccState setup_e7520() {
  EccState ecc = {kEccDetect | kEccCorrect | kEccScrub,
                  field(host_read(kRegDramCtl, 4), 21, 20) ? kEccDetect | kEccCorrect : 0};
  if (field(host_read(kRegScrub, 2), 1, 0) == kScrubOn) ecc.mode_bits |= kEccScrub;
  host_write(kRegSmiCtl, 1, host_read(kRegSmiCtl, 1) | 0x20);
  conf_write(kHostDev, kErrFn, kRegFerr, 2, kAllBits);
  conf_write(kHostDev, kErrFn, kRegNerr, 2, kAllBits);
  return ecc;
}

EccEvents poll_e7520() {
  EccEvents events = poll_none();
  uint32_t first = conf_read(kHostDev, kErrFn, kRegFerr, 2);
  uint32_t next = conf_read(kHostDev, kErrFn, kRegNerr, 2);
  if (first & kCorrectedBits) {
    uint32_t a = conf_read(kHostDev, kErrFn, kRegCeAddr, 4);
    uint32_t syndrome = conf_read(kHostDev, kErrFn, kRegCeSyndrome, 2);
    add_ecc_event(events, {page_of_addr(a), 0, 1, syndrome, 0});
    conf_write(kHostDev, kErrFn, kRegFerr, 2, first & kCorrectedBits);
  }
  if (first & kUncorrectedBits) {
    uint32_t a = conf_read(kHostDev, kErrFn, kRegUeAddr, 4);
    add_ecc_event(events, {page_of_addr(a), 0, 0, 0, 0});
    conf_write(kHostDev, kErrFn, kRegFerr, 2, first & kUncorrectedBits);
  }
  if (next & kAllBits) conf_write(kHostDev, kErrFn, kRegNerr, 2, next & kAllBits);
  return events;
}
