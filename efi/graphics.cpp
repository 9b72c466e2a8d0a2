// The graphics output's mode for the tester's screen, and its framebuffer.
#include "efi/graphics.h"

namespace {

// Scores each mode the firmware lists by its distance from the wanted size, sets the cheapest,
// then records the framebuffer of whichever mode is in force. The test that rejects modes in the
// search runs again before recording, so a current mode that cannot be drawn on leaves fb cleared.
constexpr uint32_t kWantWidth = 800, kWantHeight = 600;
constexpr uint32_t kUnusable = ~0u;
constexpr uint32_t kBytesPerPixel = 4;

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

FbFormat format_of(uint32_t pixel_format) {
  if (pixel_format == kPixelBgrx) return kFbBgrx;
  if (pixel_format == kPixelRgbx) return kFbRgbx;
  return kFbNone;
}

void record(const EfiGopMode& mode, Framebuffer& fb) {
  const EfiGopModeInfo& info = *mode.info;
  if (mode_cost(info) == kUnusable) return;
  fb.base_lo = (uint32_t)mode.framebuffer_base;
  fb.base_hi = (uint32_t)(mode.framebuffer_base >> 32);
  // The pitch comes from the scan line, not the width, because rows may carry padding pixels past
  // the visible edge.
  fb.pitch = info.pixels_per_scan_line * kBytesPerPixel;
  fb.width = info.width;
  fb.height = info.height;
  fb.format = format_of(info.pixel_format);
}

}  // namespace

uint32_t mode_cost(const EfiGopModeInfo& info) {
  if (info.width < kMinWidth || info.height < kMinHeight) return kUnusable;
  if (format_of(info.pixel_format) == kFbNone || info.pixels_per_scan_line < info.width)
    return kUnusable;
  // 1024 x 768 costs 224 + 168 = 392 and 640 x 480 costs 160 + 120 = 280, so the smaller mode
  // wins.
  return distance(info.width, kWantWidth) + distance(info.height, kWantHeight);
}

void choose_graphics_mode(EfiBootServices* bs, Framebuffer& fb) {
  fb = Framebuffer{};
  EfiGraphicsOutput* gop = nullptr;
  if (bs->locate_protocol(&kGraphicsOutputGuid, nullptr, (void**)&gop) != kEfiSuccess ||
      gop == nullptr || gop->mode == nullptr)
    return;
  uint32_t best = gop->mode->mode, best_cost = kUnusable;
  for (uint32_t m = 0; m < gop->mode->max_mode; m++) {
    uintptr_t size = 0;
    EfiGopModeInfo* info = nullptr;
    if (gop->query_mode(gop, m, &size, &info) != kEfiSuccess || info == nullptr) continue;
    uint32_t cost = mode_cost(*info);
    // Strictly less: equal costs keep the lower mode number, and an unusable mode never becomes
    // best.
    if (cost < best_cost) {
      best = m;
      best_cost = cost;
    }
  }
  // A mode that will not set leaves the current one, if that one will do.
  if (best_cost != kUnusable && best != gop->mode->mode) gop->set_mode(gop, best);
  if (gop->mode->info != nullptr) record(*gop->mode, fb);
}
