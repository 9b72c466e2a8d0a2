// The boot keyboard's usages as set-1 scan codes, and the comparison of two
// reports that turns held keys into presses and releases.
#include "usb/boot_keys.h"

#include "console/keyboard.h"

namespace {

constexpr uint8_t kUsageRollover = 1;
constexpr uint8_t kFirstUsage = 4;  // 'a'

// Usages 4 (a) to 0x45 (F12), in order.
// clang-format off
const uint8_t kUsageToSet1[] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,                    // 1-0
    0x1C, 0x01, 0x0E, 0x0F, 0x39,  // Enter, Escape, Backspace, Tab, Space
    0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35,  // - = [ ] \ # ; ' ` , . /
    0x3A,  // Caps Lock
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,  // F1-F12
};
// The modifier bits 0-7: left Ctrl, Shift, Alt, GUI, then the right ones.
// The GUI keys and the right Ctrl and Alt are E0-prefixed on PS/2, which
// the tester does not read: they give nothing.
const uint8_t kModifierToSet1[8] = {0x1D, 0x2A, 0x38, 0, 0, 0x36, 0, 0};
// clang-format on

constexpr uint32_t kUsages = sizeof kUsageToSet1;

bool holds(const uint8_t* report, uint8_t usage) {
  for (uint32_t i = 2; i < kBootReportBytes; i++) {
    if (report[i] == usage) return true;
  }
  return false;
}

bool rollover(const uint8_t* report) { return report[2] == kUsageRollover; }

// Appends the code of every usage of `a` missing from `b`, with `flag`.
int32_t missing(const uint8_t* a, const uint8_t* b, uint32_t flag, uint32_t* out, int32_t n) {
  for (uint32_t i = 2; i < kBootReportBytes; i++) {
    uint8_t u = a[i];
    // A usage twice in one report is taken once.
    bool seen = false;
    for (uint32_t j = 2; j < i; j++) seen |= a[j] == u;
    uint32_t code = hid_usage_key(u);
    if (code && !seen && !holds(b, u)) out[n++] = code | flag;
  }
  return n;
}

}  // namespace

uint32_t hid_usage_key(uint8_t usage) {
  if (usage < kFirstUsage || usage - kFirstUsage >= (int32_t)kUsages) return 0;
  return kUsageToSet1[usage - kFirstUsage];
}

int32_t boot_report_keys(const uint8_t* prev, const uint8_t* now, uint32_t* out) {
  if (rollover(now)) return -1;
  int32_t n = 0;
  uint8_t gone = prev[0] & ~now[0], came = now[0] & ~prev[0];
  for (int32_t b = 0; b < 8; b++) {
    if (kModifierToSet1[b] && (gone >> b & 1)) out[n++] = kModifierToSet1[b] | kKeyUp;
  }
  n = missing(prev, now, kKeyUp, out, n);
  for (int32_t b = 0; b < 8; b++) {
    if (kModifierToSet1[b] && (came >> b & 1)) out[n++] = kModifierToSet1[b];
  }
  return missing(now, prev, 0, out, n);
}
