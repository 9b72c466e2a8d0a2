// The framebuffer screen's timing and place: the cells are drawn from the
// key polls, at most every kFbRefreshMs, on the physical view of memory.
#include "console/fb_screen.h"

#include "hw/hw.h"
#include "startup/boot_info.h"
#include "state/variables.h"

namespace {

constexpr uint64_t kFourGb = 1ull << 32;

// The cells as last drawn, and whether anything was drawn yet: both move
// with the image, as does the picture they describe.
uint8_t drawn[kCellBytes];
int32_t painted;
uint64_t last_drawn;

// Without a calibrated counter every poll compares: the comparison of the
// 2000 cells costs a few microseconds, drawing only what changed.
bool due() {
  if (!v->has_tsc || !v->clocks_per_ms) return true;
  uint64_t now = rdtsc();
  if (painted && now - last_drawn < (uint64_t)kFbRefreshMs * v->clocks_per_ms) return false;
  last_drawn = now;
  return true;
}

}  // namespace

bool fb_surface(FbSurface* s) {
  const Framebuffer& fb = boot_info.fb;
  if (fb.format == kFbNone) return false;
  uint64_t base = (uint64_t)fb.base_hi << 32 | fb.base_lo;
  if (base + (uint64_t)fb.pitch * fb.height > kFourGb) return false;
  *s = FbSurface{(volatile uint8_t*)fb.base_lo, fb.pitch, fb.width, fb.height, fb.format};
  return fb_usable(*s);
}

void fb_refresh(bool now) {
  FbSurface s;
  if (!fb_surface(&s) || (!now && !due())) return;
  // With PAE paging on, virtual 2 to 4 GB shows a slice of memory above
  // 4 GB, not the framebuffer.  The image, its stack and its data are in the
  // low 2 GB, which paging maps one-to-one: paging can go off for the
  // drawing and come back on the same tables.
  uint32_t cr0 = read_cr0();
  if (cr0 & kCr0Pg) write_cr0(cr0 & ~kCr0Pg);
  if (!painted) fb_clear(s);
  fb_draw_cells(s, screen_cells(), drawn, !painted);
  painted = 1;
  if (cr0 & kCr0Pg) write_cr0(cr0);
}
