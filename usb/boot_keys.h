// A boot keyboard's reports turned into the key codes the PS/2 path
// produces (set-1 make codes, a release with kKeyUp), so that the menu
// and the run's keys cannot tell the keyboards apart.
#pragma once

#include <stdint.h>

// A boot report: modifier bits, a reserved byte, six key usages.
constexpr uint32_t kBootReportBytes = 8;
// The most codes one report can give: eight modifiers, six releases and six
// presses.
constexpr int32_t kBootKeysMax = 20;

// The set-1 code of a keyboard page usage, 0 for one the tester has none for.
uint32_t hid_usage_key(uint8_t usage);
// The codes of what changed from report `prev` to report `now`: releases
// first, then presses, each key once.  A report of the keyboard's rollover
// error (usage 1 in the key bytes) changes nothing and returns -1: the
// caller keeps `prev`.
int32_t boot_report_keys(const uint8_t* prev, const uint8_t* now, uint32_t* out);
