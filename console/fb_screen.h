// The screen on a framebuffer: when the cells are drawn, and where the
// framebuffer is as the processor sees it.  Nothing is drawn without a
// framebuffer in the hand-over record, so a start in text mode never
// reaches the drawing.
#pragma once

#include <stdint.h>

#include "console/fb_render.h"

// Between two drawings during a pass: the screen stays current to the eye
// and the tests lose nothing measurable.
constexpr uint32_t kFbRefreshMs = 200;

// A framebuffer above 4 GB is drawn through PAE paging on tables of the
// renderer's own: virtual 0 to 1 GB one-to-one (the image runs there, and
// the first 1 GB is all the drawing touches besides the framebuffer), 1 to
// 2 GB the framebuffer from its 2 MB page on, with caching off.
constexpr uint32_t kFbWindow = 0x40000000;

extern "C" {
// The framebuffer of the hand-over record as the drawing reaches it: at its
// physical address below 4 GB, in the window above; false where there is
// none the renderer can use, or it does not fit the window.
bool fb_surface(FbSurface* s);
// Fills the two page directories of the window (512 entries each, low and
// high words) for a framebuffer at physical `base`.
void fb_window_tables(uint64_t base, uint32_t* identity, uint32_t* window);
// Draws the cells that changed since the last drawing; the first drawing
// blanks the firmware's picture and draws every cell.  Called from every
// key poll, it draws when kFbRefreshMs have passed since the last time;
// `now` draws at once (the exception screen, a stop).
void fb_refresh(bool now);
}
