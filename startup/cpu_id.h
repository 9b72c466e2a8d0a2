// The processor identification record, refilled by the entry code on every
// entry to the image and read by the system description and chipset code.
#pragma once

// Field offsets of the record for the entry code, which fills it: read by
// the assembler as symbol definitions and by C++ as constants pinned to the
// record below.
#ifdef __ASSEMBLER__
#define CPU_ID(name, value) .equ name, value
#else
#include <stddef.h>
#include <stdint.h>
#define CPU_ID(name, value) constexpr uint32_t name = value;
#endif

CPU_ID(kCpuIdFamily, 0)
CPU_ID(kCpuIdModel, 1)
CPU_ID(kCpuIdStepping, 2)
CPU_ID(kCpuIdMaxLeaf, 4)
CPU_ID(kCpuIdFeatures, 8)
CPU_ID(kCpuIdVendor, 12)
CPU_ID(kCpuIdCacheInfo, 24)
CPU_ID(kCpuIdExtInfo, 40)
CPU_ID(kCpuIdSignature, 44)
CPU_ID(kCpuIdBrand, 48)
CPU_ID(kCpuIdBrandBytes, 48)
CPU_ID(kCpuIdBytes, 96)

#undef CPU_ID
#ifndef __ASSEMBLER__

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

static_assert(sizeof(CpuId) == kCpuIdBytes, "entry code layout");
static_assert(offsetof(CpuId, family) == kCpuIdFamily, "entry code layout");
static_assert(offsetof(CpuId, model) == kCpuIdModel, "entry code layout");
static_assert(offsetof(CpuId, stepping) == kCpuIdStepping, "entry code layout");
static_assert(offsetof(CpuId, max_leaf) == kCpuIdMaxLeaf, "entry code layout");
static_assert(offsetof(CpuId, features) == kCpuIdFeatures, "entry code layout");
static_assert(offsetof(CpuId, vendor) == kCpuIdVendor, "entry code layout");
static_assert(offsetof(CpuId, cache_info) == kCpuIdCacheInfo, "entry code layout");
static_assert(offsetof(CpuId, ext_info) == kCpuIdExtInfo, "entry code layout");
static_assert(offsetof(CpuId, signature) == kCpuIdSignature, "entry code layout");
static_assert(offsetof(CpuId, brand) == kCpuIdBrand, "entry code layout");
static_assert(sizeof(CpuId::brand) == kCpuIdBrandBytes, "entry code layout");

extern "C" CpuId cpu_id;

#endif  // __ASSEMBLER__
