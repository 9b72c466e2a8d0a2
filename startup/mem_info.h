// The firmware's memory report: the E88 and E801 sizes and the E820 table,
// filled by the real-mode BIOS query or by the LinuxBIOS table reader.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kE820Max = 32;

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

static_assert(sizeof(E820Entry) == 20, "BIOS descriptor layout");
static_assert(offsetof(MemInfo, e820_table) == 12, "real-mode query layout");
static_assert(sizeof(MemInfo) == 12 + 32 * 20, "real-mode query layout");

extern "C" MemInfo mem_info;
// Runs the BIOS memory services in real mode and fills mem_info; always 1.
extern "C" int32_t query_pcbios();
