// The controllers whose DRAM timings can be changed, their lookup, and the
// dispatch to their writers.
#include "chipset/pci.h"
#include "chipset/timing.h"

namespace {

constexpr uint32_t kRegVendor = 0x00, kRegDevice = 0x02;
// Vendor and device of an AMD64 processor's memory controller at 0:18.0.
constexpr uint32_t kAmd64Ids = 0x11001022;

}  // namespace

extern "C" {
const TimingRow timing_table[kTimingRows] = {
    {0x1022, 0x1100, 1, change_timing_amd64}, {0x10DE, 0x01E0, 0, change_timing_nf2},
    {0x8086, 0x2570, 0, change_timing_i875},  {0x8086, 0x2578, 0, change_timing_i875},
    {0x8086, 0x2580, 0, change_timing_i925},  {0x8086, 0x2584, 0, change_timing_i925},
    {0x8086, 0x2770, 0, change_timing_i925},  {0x8086, 0x3580, 0, nullptr},
};
int32_t memctr = -1;
}

void find_memctr() {
  uint32_t vendor = 0, device = 0, node = 0;
  pci_conf_read(0, 0, 0, kRegVendor, 2, &vendor);
  int32_t device_read = pci_conf_read(0, 0, 0, kRegDevice, 2, &device);
  // An integrated controller wins over whatever bridge sits at 0:0.0.
  pci_conf_read(0, kAmd64Node, 0, kRegVendor, 4, &node);
  if (node == kAmd64Ids) {
    memctr = kRowAmd64;
    return;
  }
  memctr = -1;
  if (device_read != 0) return;
  for (int32_t i = kRowAmd64 + 1; i < kTimingRows; i++) {
    if (timing_table[i].vendor_id == vendor && timing_table[i].device_id == device) {
      memctr = i;
      return;
    }
  }
}

bool change_timing(int32_t cas, int32_t rcd, int32_t rp, int32_t ras) {
  find_memctr();
  if (memctr < 0 || memctr >= kTimingRows || !timing_table[memctr].writer) return false;
  timing_table[memctr].writer(cas, rcd, rp, ras);
  return true;
}
