// FSB and memory clock of the i855 and i852 mobile chipsets, with the model
// and platform notes of the chipset line.
#include "chipset/controller.h"
#include "chipset/families.h"
#include "chipset/fsb.h"
#include "chipset/regs.h"
#include "console/screen.h"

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

// Over the blank that follows the chipset name.
void show_model(uint32_t dev) {
  if (cpu_id.family == 6 && dev == kDevI855Gm) {
    cprint(5, col - 1, "i855GM/GME ");
    col += 10;
  } else if (cpu_id.family != 6) {
    cprint(5, col - 1, "i852PM/GM ");
    col += 9;
  }
}
}  // namespace

void fsb_i855() {
  uint32_t dev = chipset_table[mem_ctrl.index].device_id;
  show_model(dev);
  int32_t r = ratio();
  if (r > 0) {
    uint32_t fsb = cpu_mhz() / (uint32_t)r;
    print_fsb_info(fsb * multiplier(dev), "RAM : ");
    print_fsb_field("/ FSB : ", 0, fsb, 4);
  }
  uint32_t wlan = 0;
  pci_conf_read(2, 2, 0, 0x02, 2, &wlan);
  cprint(5, col + 1, wlan == kCentrinoWlan ? "/ Centrino Mobile Platform" : "/ Mobile Platform");
}
