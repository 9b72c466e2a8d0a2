// Adjustment of the image's stored absolute addresses for its run address.
#pragma once

#include <stdint.h>

// Dynamic section tags and relocation types the adjustment looks at.
constexpr uint32_t kDtNull = 0, kDtPltRelSz = 2, kDtPltGot = 3, kDtStrTab = 5,
                   kDtSymTab = 6, kDtRel = 17, kDtRelSz = 18, kDtPltRel = 20,
                   kDtJmpRel = 23;
constexpr uint32_t kR386None = 0, kR386Relative = 8;

// Adjusts the image running at `base` whose global offset table starts at
// `got` (run-time address); `last` is the image's last_load_base word.
void dl_adjust(uint32_t base, uint32_t* got, uint32_t* last);

extern "C" void _dl_start();
