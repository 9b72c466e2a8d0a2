// FSB and memory clock of the i855 and i852 mobile chipsets, with the model
// and platform notes of the chipset line.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"

namespace {
constexpr uint32_t kDevI855Gm = 0x3580;
constexpr uint32_t kMsrEblCrPoweron = 0x2A;
constexpr uint32_t kMsrEbcFrequencyId = 0x2C;
constexpr uint32_t kMemFn = 3;
constexpr uint32_t kRegGmClock = 0xC0;      // 0:0.3, bits 2..0 memory clock code
constexpr uint32_t kRegPmClock = 0xC6;      // bits 11..10: DDR333
constexpr uint32_t kCentrinoWlan = 0x1043;  // the wireless adapter at 2:2.0
const double kGmMultiplier[8] = {1.333333333, 1.0, 1.0, 1.333333333, 1.0, 1.0, 1.25, 1.666666667};

// The Pentium M (family 6) and the mobile Pentium 4 keep the ratio apart.
int32_t ratio() {
  if (cpu_id.family == 6) return (int32_t)field((uint32_t)msr_read(kMsrEblCrPoweron), 26, 22);
  return (int32_t)field((uint32_t)msr_read(kMsrEbcFrequencyId), 28, 24);
}

double multiplier(uint32_t dev) {
  if (dev == kDevI855Gm)
    return kGmMultiplier[field(conf_read(kHostDev, kMemFn, kRegGmClock, 2), 2, 0)];
  return field(host_read(kRegPmClock, 2), 11, 10) ? 1.333333333 : 1.0;
}

// The Pentium M runs only the i855GM's name as such; every other processor
// on this bridge makes it an i852.
MobileModel model(uint32_t dev) {
  if (cpu_id.family == 6) return dev == kDevI855Gm ? MobileModel::kI855gm : MobileModel::kNone;
  return MobileModel::kI852;
}
}  // namespace

ClockReport fsb_i855(uint32_t cpu_mhz) {
  ClockReport rep = {};
  uint32_t dev = chipset_table[mem_ctrl.index].device_id;
  rep.model = model(dev);
  int32_t r = ratio();
  if (r > 0) {
    uint32_t fsb = cpu_mhz / (uint32_t)r;
    set_mem_clock(rep, fsb * multiplier(dev), ClockLabel::kRam);
    set_fsb(rep, FsbField::kSlashTight, fsb);
  }
  uint32_t wlan = 0;
  pci_conf_read(2, 2, 0, 0x02, 2, &wlan);
  rep.platform = wlan == kCentrinoWlan ? Platform::kCentrino : Platform::kMobile;
  return rep;
}
