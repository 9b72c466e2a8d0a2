// ECC of the memory controller integrated in AMD64 processors (0:18.2 DRAM
// configuration, 0:18.3 northbridge machine-check registers).
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kRegDramConfig = 0x90;  // 0:18.2, bit 17: ECC enabled
constexpr uint32_t kRegNbConfig = 0x44;    // 0:18.3, bits 23..22: ECC mode
constexpr uint32_t kRegNbStatusHi = 0x4C;  // 0:18.3 machine-check status, upper half
constexpr uint32_t kRegNbAddress = 0x50;   // 0:18.3 error address, low half
// Writing the status back with these bits keeps the error-class fields and
// clears the valid bit and the error flags, arming the next report.
constexpr uint32_t kStatusKeep = 0x7F801EFC;
constexpr uint32_t kMsrMcgCtl = 0x17B;
constexpr uint32_t kMcgNorthbridge = 0x10;  // bank 4 machine checks on
const int32_t kModes[4] = {0, kEccDetect | kEccCorrect, kEccUnexpected,
                           kEccDetect | kEccCorrect | kEccChipkill};

void report(int32_t corrected, uint32_t syndrome, EccEvents& events) {
  uint32_t a = conf_read(kK8Dev, kK8Misc, kRegNbAddress, 4);
  add_ecc_event(events, {a >> 12, (a >> 3) & 0xFFF, corrected, syndrome, 0});
}
}  // namespace

EccState setup_k8() {
  EccState ecc = {kEccDetect | kEccCorrect | kEccChipkill, 0};
  if (bit(conf_read(kK8Dev, kK8Dram, kRegDramConfig, 4), 17)) {
    ecc.mode_bits =
        mode_by_field(field(conf_read(kK8Dev, kK8Misc, kRegNbConfig, 4), 23, 22), kModes);
  }
  if (cpu_id.features & kCpuidMsr) {
    uint64_t ctl = rdmsr(kMsrMcgCtl);
    wrmsr(kMsrMcgCtl, (ctl & 0xFFFFFFFF00000000ull) | kMcgNorthbridge);
  }
  uint32_t status = conf_read(kK8Dev, kK8Misc, kRegNbStatusHi, 4);
  conf_write(kK8Dev, kK8Misc, kRegNbStatusHi, 4, status & kStatusKeep);
  return ecc;
}

EccEvents poll_k8() {
  EccEvents events = poll_none();
  uint32_t status = conf_read(kK8Dev, kK8Misc, kRegNbStatusHi, 4);
  bool valid = bit(status, 31);
  if (valid && bit(status, 14)) {
    report(1, (status >> 15) & 0xFF, events);
    conf_write(kK8Dev, kK8Misc, kRegNbStatusHi, 4, status & kStatusKeep);
  }
  if (valid && bit(status, 13)) {
    report(0, 0, events);
    conf_write(kK8Dev, kK8Misc, kRegNbStatusHi, 4, status & kStatusKeep);
  }
  return events;
}
