// What the exception stubs build on the stack and hand to `inter`.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "startup/layout.h"

struct TrapFrame {
  uint32_t stack;  // address of the saved EBX word; the stack dump starts there
  uint32_t ebp, esi, edi, edx, ecx, ebx, eax;
  uint32_t vector;
  uint32_t error_code;
  uint32_t eip, cs, eflags;
};

static_assert(sizeof(TrapFrame) == 52, "exception stub layout");
static_assert(offsetof(TrapFrame, ebx) == 24, "exception stub layout");
static_assert(offsetof(TrapFrame, vector) == 32, "exception stub layout");
static_assert(offsetof(TrapFrame, eip) == 40, "exception stub layout");

// The type of the report of a stack that ran into its guard, beside
// kVectorReturned: no exception vector, raised by the processor itself.
constexpr uint32_t kVectorStackOverflow = 0x102;

extern "C" void inter(TrapFrame* frame);
