// The controller's registers as the processor reaches them: below 4 GB at
// their physical address with paging off (with PAE paging on, virtual 2 to
// 4 GB shows memory above 4 GB instead), above 4 GB through a window of
// PAE tables of this file's own, as the framebuffer is drawn.
#include "console/fb_screen.h"
#include "hw/hw.h"
#include "usb/xhci.h"

namespace {

constexpr uint64_t kFourGb = 1ull << 32;
constexpr uint32_t kLargePage = 1u << 21;
constexpr uint32_t kPresent = 1;

// Virtual 0 to 1 GB one to one, 1 to 2 GB the registers from their 2 MB
// page on.  The directories hold physical addresses and stay right wherever
// the image runs; the pointer table is filled at every opening.
alignas(4096) uint32_t usb_pd[2][1024];
alignas(32) uint32_t usb_pdpt[8];

int32_t depth;
uint32_t saved_cr0, saved_cr3, saved_cr4;

}  // namespace

void mmio_open() {
  if (depth++) return;
  saved_cr0 = read_cr0();
  saved_cr3 = read_cr3();
  saved_cr4 = read_cr4();
  if (xhci.bar + 0x10000 > kFourGb) {
    fb_window_tables(xhci.bar, usb_pd[0], usb_pd[1]);
    for (uint32_t& e : usb_pdpt) e = 0;
    usb_pdpt[0] = (uint32_t)usb_pd[0] | kPresent;
    usb_pdpt[2] = (uint32_t)usb_pd[1] | kPresent;
    write_cr0(saved_cr0 & ~kCr0Pg);
    write_cr3((uint32_t)usb_pdpt);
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
