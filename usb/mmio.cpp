// The controller's registers as the processor reaches them: below 4 GB at
// their physical address with paging off (with PAE paging on, virtual 2 to
// 4 GB shows memory above 4 GB instead), above 4 GB through a window of
// PAE tables of this file's own, as the framebuffer is drawn.  Both need
// the controller's block (xhci.area) chosen first.
#include "console/fb_screen.h"
#include "hw/hw.h"
#include "usb/xhci.h"

namespace {

constexpr uint64_t kFourGb = 1ull << 32;
constexpr uint32_t kLargePage = 1u << 21;
constexpr uint32_t kPresent = 1;

// Virtual 0 to 1 GB one to one, 1 to 2 GB the registers from their 2 MB
// page on.  The tables lie in the controller's block (never tested, never
// moved) and are filled at every opening.
uint32_t* window_pd(uint32_t i) { return (uint32_t*)(xhci.area + kOffWindow + i * 4096); }
uint32_t* window_pdpt() { return (uint32_t*)(xhci.area + kOffWindow + 2 * 4096); }

int32_t depth;
uint32_t saved_cr0, saved_cr3, saved_cr4;

}  // namespace

void mmio_open() {
  if (depth++) return;
  saved_cr0 = read_cr0();
  saved_cr3 = read_cr3();
  saved_cr4 = read_cr4();
  if (xhci.bar + 0x10000 > kFourGb) {
    fb_window_tables(xhci.bar, window_pd(0), window_pd(1));
    uint32_t* pdpt = window_pdpt();
    for (uint32_t i = 0; i < 8; i++) pdpt[i] = 0;
    pdpt[0] = (uint32_t)window_pd(0) | kPresent;
    pdpt[2] = (uint32_t)window_pd(1) | kPresent;
    write_cr0(saved_cr0 & ~kCr0Pg);
    write_cr3((uint32_t)pdpt);
    write_cr4(saved_cr4 | kCr4Pae);
    write_cr0(saved_cr0 | kCr0Pg);
    xhci.mmio = kFbWindow + (uint32_t)(xhci.bar & (kLargePage - 1));
  } else {
    if (saved_cr0 & kCr0Pg) write_cr0(saved_cr0 & ~kCr0Pg);
    xhci.mmio = (uint32_t)xhci.bar;
  }
}

void mmio_close() {
  if (depth == 0 || --depth) return;
  xhci.mmio = 0;
  if (xhci.bar + 0x10000 > kFourGb) {
    write_cr0(saved_cr0 & ~kCr0Pg);
    write_cr4(saved_cr4);
    write_cr3(saved_cr3);
  }
  write_cr0(saved_cr0);
}

uint32_t mmio_read(uint32_t off) { return *(volatile uint32_t*)(xhci.mmio + off); }

void mmio_write(uint32_t off, uint32_t value) { *(volatile uint32_t*)(xhci.mmio + off) = value; }
