/* Where the colour text adapter keeps its screen: fixed by the PC.  Read by
 * the entry code, which clears it, as symbols, and by hw.h as constants. */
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
