/* Where the colour text adapter keeps its screen: fixed by the PC.  The
 * screen's cells are there on a start in text mode only
 * (startup/screen_cells.h chooses). */
#pragma once

/* clang-format off */
#ifdef __ASSEMBLER__
.equ kTextBase, 0xB8000
.equ kTextEnd, 0xC0000
#else
#include <stdint.h>
constexpr uint32_t kTextBase = 0xB8000;
constexpr uint32_t kTextEnd = 0xC0000;
#endif
