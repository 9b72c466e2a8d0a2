// The firmware's memory report: the E88 and E801 sizes and the E820 table,
// filled by the real-mode BIOS query or by the LinuxBIOS table reader.
#pragma once

// The sizes the real-mode query works with, read by the assembler as symbol
// definitions and by C++ as constants (pinned to the record below).
#ifdef __ASSEMBLER__
#define MEM_INFO(name, value) .equ name, value
#else
#include <stddef.h>
#include <stdint.h>
#define MEM_INFO(name, value) constexpr int name = value;
#endif

MEM_INFO(kE820Max, 32)
MEM_INFO(kE820EntryBytes, 20)
MEM_INFO(kMemInfoE88, 0)
MEM_INFO(kMemInfoE801, 4)
MEM_INFO(kMemInfoE820Count, 8)
MEM_INFO(kMemInfoE820Table, 12)
MEM_INFO(kMemInfoBytes, 12 + 32 * 20)

#undef MEM_INFO
#ifndef __ASSEMBLER__

enum E820Type : uint32_t {
  kE820Ram = 1,
  kE820Reserved = 2,
  kE820Acpi = 3,
  kE820Nvs = 4,
};

struct E820Entry {
  uint64_t addr;
  uint64_t size;
  uint32_t type;
} __attribute__((packed));

struct MemInfo {
  uint32_t e88_kb;
  uint32_t e801_kb;
  uint32_t e820_count;
  E820Entry e820_table[kE820Max];
};

static_assert(sizeof(E820Entry) == kE820EntryBytes, "BIOS descriptor layout");
static_assert(offsetof(MemInfo, e88_kb) == kMemInfoE88, "real-mode query layout");
static_assert(offsetof(MemInfo, e801_kb) == kMemInfoE801, "real-mode query layout");
static_assert(offsetof(MemInfo, e820_count) == kMemInfoE820Count, "real-mode query layout");
static_assert(offsetof(MemInfo, e820_table) == kMemInfoE820Table, "real-mode query layout");
static_assert(sizeof(MemInfo) == kMemInfoE820Table + kE820Max * kE820EntryBytes,
              "real-mode query layout");
static_assert(sizeof(MemInfo) == kMemInfoBytes, "real-mode query layout");

extern "C" MemInfo mem_info;
// Runs the BIOS memory services in real mode and fills mem_info; always 1.
extern "C" int32_t query_pcbios();

#endif  // __ASSEMBLER__
