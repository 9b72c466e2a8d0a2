// The machine as the host tests see it: recorded port traffic, scripted
// devices, a text screen buffer, CPUID leaves, MSRs and a time-stamp counter.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hw/hw.h"

namespace fake {

struct PortAccess {
  bool write;
  uint16_t port;
  uint32_t value;
  int size;  // 1, 2 or 4 bytes
};

// Port reads go to `in` when set (default: 0xFF.. for nothing there);
// writes go to `out` when set.  Every access is logged.
extern std::function<uint32_t(uint16_t port, int size)> in;
extern std::function<void(uint16_t port, uint32_t value, int size)> out;
extern std::vector<PortAccess> log;

// 32 KB of text memory from 0xB8000.
extern uint8_t text[kTextEnd - kTextBase];
extern std::map<uint32_t, CpuidRegs> cpuid_leaves;
extern std::map<uint32_t, uint64_t> msrs;
extern uint64_t tsc;
extern uint64_t tsc_step;  // added on every read
// Counter values read first, in order, before tsc and tsc_step take over.
extern std::deque<uint64_t> tsc_script;
extern uint32_t cr0, cr2, cr3, cr4;
extern uint64_t xcr0;
extern int wbinvd_count;
// The BIOS data area's base memory word, in KB (0: no BIOS keeps it).
extern uint32_t base_memory_kb;
// Real-mode vector table entries as real_mode_vector() reads them.
extern uint32_t vectors[256];

// Puts every fake back to its start state (blank screen of 0x0720 cells).
void reset();

// The characters of one screen row, 80 of them.
std::string row(int r);
// The characters from (r, c), n of them.
std::string at(int r, int c, int n);

}  // namespace fake
