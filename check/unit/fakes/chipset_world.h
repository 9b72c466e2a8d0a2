// A machine for the chipset tests: the configuration space fake with a host
// bridge, fake MSRs and CPUID record, register windows in host memory, and
// stand-ins for the error display (recording the ECC events reported), the
// keyboard and the clock measurement.  Included by exactly one file of each chipset test
// program, since it defines those stand-ins.
#pragma once

#include <stdint.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "chipset/controller.h"
#include "chipset/fsb.h"
#include "chipset/pci.h"
#include "console/screen.h"
#include "console/serial.h"
#include "fakes/fake_hw.h"
#include "fakes/fake_pci.h"
#include "startup/cpu_id.h"
#include "sysinfo/chipset_line.h"

// What the stand-ins below record and return: the test's own.
namespace {
std::vector<EccEvent> ecc_events;
uint32_t pending_key;
}  // namespace

extern "C" {
uint32_t extclock;
uint32_t get_key() { return pending_key; }
void print_ecc_err(uint32_t page, uint32_t offset, int32_t corrected, uint32_t syndrome,
                   int32_t channel) {
  ecc_events.push_back({page, offset, corrected, syndrome, channel});
}
}

// The events of one poll of the controller's log, as a list.
inline std::vector<EccEvent> events_of(const EccEvents& e) {
  return std::vector<EccEvent>(e.event, e.event + e.count);
}

// One register of the configuration space: device, function, register,
// width in bytes, contents (bus 0).
struct Reg {
  uint32_t dev, fn, reg, len, value;
};

constexpr uint32_t kFpu = 1u << 0, kMsr = 1u << 5;

// A fresh machine whose host bridge is vendor:device; PCI is initialised
// and its probe traffic forgotten.
inline void machine(uint32_t vendor, uint32_t device, const std::vector<Reg>& regs = {}) {
  fake::reset();
  clear_screen_buf();
  serial_cons = 0;
  fake::pci_reset(1);
  fake::pci_host_bridge(vendor, device);
  for (const Reg& r : regs) fake::pci_set(0, r.dev, r.fn, r.reg, r.len, r.value);
  pci_mech = 0;
  pci_init();
  fake::log.clear();
  fake::pci.writes.clear();
  cpu_id = CpuId{};
  cpu_id.family = 6;
  cpu_id.features = kFpu | kMsr;
  extclock = 0;
  ecc_events.clear();
  pending_key = 0;
  mem_ctrl = MemCtrl{0, 0, -1, -1};
  col = col2 = 0;
}

// The table row of a vendor and device (row 0, no controller, never), or -1.
inline int32_t row_of(uint32_t vendor, uint32_t device) {
  for (int32_t i = 1; i < kChipsetRows; i++) {
    if (chipset_table[i].vendor_id == vendor && chipset_table[i].device_id == device) return i;
  }
  return -1;
}

// 16 KB of host memory standing for a controller's register window, at the
// physical address firmware would give it when that address is free in
// this process, else anywhere 16 KB-aligned.  Its address goes into the
// base register.
inline uint8_t* window(uint32_t wanted) {
  void* p = mmap((void*)(uintptr_t)wanted, 0x4000, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != MAP_FAILED) return (uint8_t*)p;
  p = mmap(nullptr, 0x8000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return (uint8_t*)(((uintptr_t)p + 0x3FFF) & ~(uintptr_t)0x3FFF);
}

inline void poke32(uint8_t* w, uint32_t off, uint32_t v) { *(uint32_t*)(w + off) = v; }

inline std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// Row 5 from the chipset name on, and row 6, without trailing blanks.
inline std::string chipset_line() { return rtrim(fake::at(5, 10, 70)); }
inline std::string settings_line() { return rtrim(fake::row(6)); }
inline std::string ecc_column() { return fake::at(10, 46, 3); }
