// The memory controller in use: lookup by host bridge identifiers, the ECC
// polling switch and the dispatch to the row's decoders.
#include "chipset/controller.h"

#include "chipset/regs.h"

namespace {

constexpr uint32_t kRegVendor = 0x00;
constexpr uint32_t kRegDevice = 0x02;

const ChipsetRow& row() { return chipset_table[mem_ctrl.index]; }

int32_t lookup() {
  uint32_t vendor = host_read(kRegVendor, 2);
  uint32_t device = 0;
  if (pci_conf_read(0, kHostDev, 0, kRegDevice, 2, &device) != 0) return 0;
  for (int32_t i = 1; i < kChipsetRows; i++) {
    if (chipset_table[i].vendor_id == vendor && chipset_table[i].device_id == device) return i;
  }
  return 0;
}

}  // namespace

extern "C" {

MemCtrl mem_ctrl = {0, 0, -1, -1};

void identify_controller() {
  mem_ctrl.index = lookup();
  // A restart looks the controller up afresh: nothing is determined yet.
  mem_ctrl.ecc_cap = -1;
  mem_ctrl.ecc_mode = -1;
  EccState ecc = row().ecc_setup();
  mem_ctrl.ecc_cap = ecc.cap_bits;
  mem_ctrl.ecc_mode = ecc.mode_bits;
}

int32_t choose_ecc_polling(int32_t setting) {
  if (setting == -1) setting = row().poll_default;
  mem_ctrl.poll_on = setting != 0 && (mem_ctrl.ecc_mode & kEccDetect) ? 1 : 0;
  return mem_ctrl.poll_on;
}

EccEvents poll_ecc() {
  if (mem_ctrl.poll_on) return row().ecc_poll();
  EccEvents none;
  none.count = 0;
  return none;
}

bool readers_usable() { return (cpu_id.features & kCpuidFpu) != 0; }

ClockReport read_clocks(uint32_t cpu_mhz) { return row().fsb_reader(cpu_mhz); }

TimingReport read_timings() { return row().timing_reader(); }

}  // extern "C"
