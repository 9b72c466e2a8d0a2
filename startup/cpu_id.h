// The processor identification record, refilled by the entry code on every
// entry to the image and read by the system description and chipset code.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct CpuId {
  uint8_t family;  // 3 = 386, 4 = 486, 2 = Cyrix 486 when there is no CPUID
  uint8_t model;
  uint8_t stepping;
  uint8_t spare;
  uint32_t max_leaf;  // 0xFFFFFFFF without CPUID
  uint32_t features;  // leaf 1 EDX
  char vendor[12];    // leaf 0 EBX, EDX, ECX
  uint32_t cache_info[4];
  uint32_t ext_info;
  uint32_t signature;  // leaf 1 EAX
  // The processor's own name from extended leaves 0x80000002 to 4, as the
  // vendor wrote it (often padded with leading spaces; NUL-terminated
  // unless it takes all 48); all zero when the processor has none.
  char brand[48];
};

static_assert(sizeof(CpuId) == 96, "the entry code fills 96 bytes");
static_assert(offsetof(CpuId, max_leaf) == 4, "entry code layout");
static_assert(offsetof(CpuId, features) == 8, "entry code layout");
static_assert(offsetof(CpuId, vendor) == 12, "entry code layout");
static_assert(offsetof(CpuId, cache_info) == 24, "entry code layout");
static_assert(offsetof(CpuId, ext_info) == 40, "entry code layout");
static_assert(offsetof(CpuId, signature) == 44, "entry code layout");
static_assert(offsetof(CpuId, brand) == 48, "entry code layout");

extern "C" CpuId cpu_id;
