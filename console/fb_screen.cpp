// The framebuffer screen's timing and place: the cells are drawn from the
// key polls, at most every kFbRefreshMs, on the physical view of memory.
#include "console/fb_screen.h"

#include "hw/hw.h"
#include "startup/boot_info.h"
#include "startup/image_symbols.h"
#include "state/variables.h"

namespace {

constexpr uint64_t kFourGb = 1ull << 32;
constexpr uint32_t kLargePage = 1u << 21;
constexpr uint32_t kPdeLarge = 0x83;     // present, writable, 2 MB
constexpr uint32_t kPdeUncached = 0x18;  // write-through, cache disabled
constexpr uint32_t kPresent = 1;

// The window's tables.  The directories' contents are physical addresses
// outside the image and stay right wherever the image runs; the pointer
// table names the directories by their run address and is filled at every
// drawing.  The image runs at 4 KB-aligned addresses, as paging/ needs too.
alignas(4096) uint32_t window_pd[2][1024];
alignas(32) uint32_t window_pdpt[8];

// The cells as last drawn, and whether anything was drawn yet: both move
// with the image, as does the picture they describe.
uint8_t drawn[kCellBytes];
int32_t painted;
uint64_t last_drawn;
// Set while a drawing runs: an NMI's error line or an exception taken in
// the middle of one polls the keys too, and must not start another on the
// half-switched paging.
int32_t drawing;

// Without a calibrated counter every poll compares: the comparison of the
// 2000 cells costs a few microseconds, drawing only what changed.
bool due() {
  if (!v->has_tsc || !v->clocks_per_ms) return true;
  uint64_t now = rdtsc();
  if (painted && now - last_drawn < (uint64_t)kFbRefreshMs * v->clocks_per_ms) return false;
  last_drawn = now;
  return true;
}

uint64_t fb_base() { return (uint64_t)boot_info.fb.base_hi << 32 | boot_info.fb.base_lo; }

bool above_4gb() {
  return fb_base() + (uint64_t)boot_info.fb.pitch * boot_info.fb.height > kFourGb;
}

// Runs the drawing on the window's tables and puts the processor's paging
// back as it was.  Interrupts are off; an NMI's handler lies in the image,
// inside the one-to-one gigabyte.
void draw_in_window(const FbSurface& s, bool all) {
  fb_window_tables(fb_base(), window_pd[0], window_pd[1]);
  for (uint32_t& e : window_pdpt) e = 0;
  window_pdpt[0] = (uint32_t)window_pd[0] | kPresent;
  window_pdpt[2] = (uint32_t)window_pd[1] | kPresent;
  uint32_t cr0 = read_cr0(), cr3 = read_cr3(), cr4 = read_cr4();
  write_cr0(cr0 & ~kCr0Pg);
  write_cr3((uint32_t)window_pdpt);
  write_cr4(cr4 | kCr4Pae);
  write_cr0((cr0 & ~kCr0Pg) | kCr0Pg);
  if (all) fb_clear(s);
  fb_draw_cells(s, screen_cells(), drawn, all);
  write_cr0(cr0 & ~kCr0Pg);
  write_cr4(cr4);
  write_cr3(cr3);
  write_cr0(cr0);
}

void draw_physical(const FbSurface& s, bool all) {
  // With PAE paging on, virtual 2 to 4 GB shows a slice of memory above
  // 4 GB, not the framebuffer.  The image, its stack and its data are in the
  // low 2 GB, which paging maps one-to-one: paging can go off for the
  // drawing and come back on the same tables.
  uint32_t cr0 = read_cr0();
  if (cr0 & kCr0Pg) write_cr0(cr0 & ~kCr0Pg);
  if (all) fb_clear(s);
  fb_draw_cells(s, screen_cells(), drawn, all);
  if (cr0 & kCr0Pg) write_cr0(cr0);
}

}  // namespace

void fb_window_tables(uint64_t base, uint32_t* identity, uint32_t* window) {
  uint64_t first = base & ~(uint64_t)(kLargePage - 1);
  for (uint32_t k = 0; k < 512; k++) {
    identity[2 * k] = k * kLargePage | kPdeLarge;
    identity[2 * k + 1] = 0;
    uint64_t page = first + (uint64_t)k * kLargePage;
    window[2 * k] = (uint32_t)page | kPdeLarge | kPdeUncached;
    window[2 * k + 1] = (uint32_t)(page >> 32);
  }
}

bool fb_surface(FbSurface* s) {
  const Framebuffer& fb = boot_info.fb;
  if (fb.format == kFbNone) return false;
  uint64_t bytes = (uint64_t)fb.pitch * fb.height;
  uint32_t at = fb.base_lo;
  if (above_4gb()) {
    // The window: PAE, the image inside the one-to-one gigabyte, the
    // framebuffer within the window's gigabyte from its 2 MB page.
    uint32_t offset = fb.base_lo & (kLargePage - 1);
    if (!v->has_pae || image_start() + image_size() > kFbWindow || offset + bytes > kFbWindow ||
        ((uint32_t)window_pd & 0xFFF))
      return false;
    at = kFbWindow + offset;
  }
  *s = FbSurface{(volatile uint8_t*)at, fb.pitch, fb.width, fb.height, fb.format};
  return fb_usable(*s);
}

void fb_refresh(bool now) {
  FbSurface s;
  if (drawing || !fb_surface(&s) || (!now && !due())) return;
  drawing = 1;
  if (above_4gb()) {
    draw_in_window(s, !painted);
  } else {
    draw_physical(s, !painted);
  }
  painted = 1;
  drawing = 0;
}
