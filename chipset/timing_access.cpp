// What the timing writers share: controller registers at physical addresses,
// the i9xx register window, and the settling pause after a write.
#include "chipset/pci.h"
#include "chipset/regs.h"
#include "chipset/timing.h"
#include "paging/windows.h"

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kSlicePages = 0x80000;  // the 2 GB slices of the high-memory windows

// The menu may run inside a test of memory above 4 GB, with another slice
// mapped where the controller's window lies: put the one-to-one view back
// for the access and the test's slice afterwards.
struct Reach {
  uint32_t was;
  volatile uint32_t* reg;
  explicit Reach(uint32_t phys) : was(paged_window) {
    map_page(phys / kPageSize);
    reg = (volatile uint32_t*)((uint32_t)mapping(phys / kPageSize) + phys % kPageSize);
  }
  ~Reach() {
    if (paged_window != was) map_page(was * kSlicePages);
  }
};

}  // namespace

uint32_t mmio_read32(uint32_t phys) {
  Reach r(phys);
  return *r.reg;
}

void mmio_write32(uint32_t phys, uint32_t value) {
  Reach r(phys);
  *r.reg = value;
}

uint32_t mch_window() {
  uint32_t bar = 0;
  if (pci_conf_read(0, 0, 0, kRegMchBar, 4, &bar) != 0 || bar == 0xFFFFFFFF) return 0;
  return bar & kMchBarMask;
}

void __delay(int32_t n) {
  volatile int32_t i = n;
  while (i >= 0) i = i - 1;
}
