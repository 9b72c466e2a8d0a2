// The graphics output's mode for the tester's screen, and its framebuffer.
#pragma once

#include "efi/efi.h"
#include "startup/boot_info.h"

// The screen's 80 x 25 cells of 8 x 16 pixels need 640 x 400.
constexpr uint32_t kMinWidth = 640, kMinHeight = 400;

// How far a mode is from the one wanted (800 x 600, then the nearest): the
// smaller the better; ~0u for a mode the tester cannot draw on (too small,
// or no framebuffer of 32-bit pixels in a known order).
uint32_t mode_cost(const EfiGopModeInfo& info);

// Picks and sets the best mode of the graphics output and records its
// framebuffer in fb; fb.format stays kFbNone where there is no output or
// no usable mode.
void choose_graphics_mode(EfiBootServices* bs, Framebuffer& fb);
