// Shared set-up of the memory map tests: a clean tester state and the
// firmware answer the next mem_size will copy.
#pragma once

#include <string.h>

#include <ostream>
#include <vector>

#include "console/serial.h"
#include "fakes/fake_hw.h"
#include "memmap/loader_map.h"
#include "memmap/memmap.h"
#include "state/variables.h"

// Call it before set_answer, not after: it zeroes mem_info and would wipe the answer.
inline void reset_memmap_state() {
  fake::reset();
  clear_screen_buf();
  serial_cons = 0;
  memset(&variables, 0, sizeof variables);
  memset(&mem_info, 0, sizeof mem_info);
  memset(fw_e820, 0, sizeof fw_e820);
  firmware = 0;
  loader_map_check = kMapNoLoader;
  memsz_mode = 1;
  e820_nr = 0;
  fw_e801_kb = 0;
  fw_e88_kb = 0;
}

// mem_info is cleared first so that no entry of an earlier answer stays behind. The count is the
// full table size though at most kE820Max entries are copied, so a longer table gives a count
// above what was stored.
inline void set_answer(const std::vector<E820Entry>& table, uint32_t e801 = 0, uint32_t e88 = 0) {
  memset(&mem_info, 0, sizeof mem_info);
  mem_info.e801_kb = e801;
  mem_info.e88_kb = e88;
  mem_info.e820_count = (uint32_t)table.size();
  for (size_t i = 0; i < table.size() && i < (size_t)kE820Max; i++)
    mem_info.e820_table[i] = table[i];
}

// A copy: later changes to v->memmap do not reach it.
inline std::vector<MemRange> memmap_now() {
  return std::vector<MemRange>(v->memmap, v->memmap + v->memmap_count);
}

inline bool operator==(const MemRange& a, const MemRange& b) {
  return a.start_page == b.start_page && a.end_page == b.end_page;
}
inline bool operator==(const E820Entry& a, const E820Entry& b) {
  return a.addr == b.addr && a.size == b.size && a.type == b.type;
}
// Page numbers print in hex without a prefix: pages 256 to 4096 come out as {100, 1000}.
inline std::ostream& operator<<(std::ostream& o, const MemRange& r) {
  return o << std::hex << "{" << r.start_page << ", " << r.end_page << "}";
}
inline std::ostream& operator<<(std::ostream& o, const E820Entry& e) {
  return o << std::hex << "{" << e.addr << ", " << e.size << ", " << e.type << "}";
}
