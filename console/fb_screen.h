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

extern "C" {
// The framebuffer of the hand-over record, reached with paging off; false
// where there is none the renderer can use, or it lies above 4 GB.
bool fb_surface(FbSurface* s);
// Draws the cells that changed since the last drawing; the first drawing
// blanks the firmware's picture and draws every cell.  Called from every
// key poll, it draws when kFbRefreshMs have passed since the last time;
// `now` draws at once (the exception screen, a stop).
void fb_refresh(bool now);
}
