/* Constants shared by the entry code, the real-mode query and the C++ side:
 * one list, read by the assembler as symbol definitions and by C++ as
 * typed constants. */
#pragma once

#ifdef __ASSEMBLER__
#define LAYOUT(name, value) .equ name, value
#else
#include <stdint.h>
#define LAYOUT(name, value) constexpr uint32_t name = value;
#endif

LAYOUT(kLowRunAddr, 0x2000)
LAYOUT(kHighRunAddr, 0x200000)
// Where a multiboot loader puts the image file (the header says so).
LAYOUT(kMbLoadAddr, 0x100000)
// EAX from the UEFI loader ("UEFI"): a whole BootInfo at EBX, a stack in
// ESP, and the image perhaps elsewhere than kMbLoadAddr.
LAYOUT(kUefiMagic, 0x49464555)
LAYOUT(kFlatCode, 0x10)
LAYOUT(kFlatData, 0x18)
LAYOUT(kReal16Code, 0x20)
LAYOUT(kReal16Data, 0x28)
LAYOUT(kVectors, 20)
LAYOUT(kStubSize, 16)
LAYOUT(kStackSize, 4096)
LAYOUT(kVectorReturned, 0x101)

#undef LAYOUT

#include "hw/text_memory.h"
