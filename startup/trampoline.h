// The layout of the other processors' trampoline (startup/trampoline.S): its
// fields, by their offset from its first byte, which the boot processor
// patches in the copy below 1 MB.  Read by the assembler as symbol
// definitions, which place the fields there (a `.org` that fails to build
// when the code grows into them), and by C++ as constants.
#pragma once

#ifdef __ASSEMBLER__
#define TRAMPOLINE(name, value) .equ name, value
#else
#include <stdint.h>
#define TRAMPOLINE(name, value) constexpr uint32_t name = value;
#endif

// The far pointer to ap_entry: offset, then the flat code selector.
TRAMPOLINE(kTrJump, 0x30)
// The GDT descriptor as SGDT stores it: limit, then base (4-aligned).
TRAMPOLINE(kTrGdt, 0x3A)
// Four words the trampoline loads into ESI, EDI, EBP and ESP for ap_entry.
TRAMPOLINE(kTrArgs, 0x40)
TRAMPOLINE(kTrArgCpuOf, 0)       // ESI: cpu_table.cpu_of
TRAMPOLINE(kTrArgStacks, 4)      // EDI: ap_stacks
TRAMPOLINE(kTrArgIdt, 8)         // EBP: the IDT descriptor, read in place
TRAMPOLINE(kTrArgStackSize, 12)  // ESP: the size of each stack
// The whole trampoline, what is copied and saved.
TRAMPOLINE(kTrBytes, 0x50)

#undef TRAMPOLINE

#ifndef __ASSEMBLER__
static_assert(kTrJump + 6 <= kTrGdt, "the far pointer before the GDT descriptor");
static_assert((kTrGdt + 2) % 4 == 0, "the descriptor's base on a word boundary");
static_assert(kTrGdt + 6 <= kTrArgs, "the GDT descriptor before the arguments");
static_assert(kTrArgs % 4 == 0 && kTrArgStackSize + 4 + kTrArgs == kTrBytes,
              "four words of arguments end the trampoline");
#endif
