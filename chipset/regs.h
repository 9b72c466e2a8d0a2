// Register access shared by the chipset families: configuration reads that
// yield 0 when they fail, bit fields, processor MSRs and the memory-mapped
// register windows of some controllers.
#pragma once

#include <stdint.h>

#include "chipset/pci.h"
#include "hw/hw.h"
#include "startup/cpu_id.h"

// Devices that hold controller registers: the host bridge and its error
// function, the i875 overflow device and the AMD64 northbridge functions.
constexpr uint32_t kHostDev = 0;
constexpr uint32_t kI875Overflow = 6;
constexpr uint32_t kK8Dev = 0x18;
constexpr uint32_t kK8Dram = 2;  // 0:18.2 DRAM controller
constexpr uint32_t kK8Misc = 3;  // 0:18.3 miscellaneous control, machine check

// The register window of the i915, i925X and i945 controllers: register
// 0x44 of 0:0.0 holds its base in bits 31..14 (16 KB aligned).
constexpr uint32_t kRegMchBar = 0x44;
constexpr uint32_t kMchBarMask = 0xFFFFC000;

constexpr uint32_t kCpuidFpu = 1u << 0;
constexpr uint32_t kCpuidMsr = 1u << 5;

// A failed read leaves the destination as it was: 0 here.
inline uint32_t conf_read(uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len) {
  uint32_t v = 0;
  pci_conf_read(0, dev, fn, reg, len, &v);
  return v;
}
inline void conf_write(uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len, uint32_t v) {
  pci_conf_write(0, dev, fn, reg, len, v);
}
inline uint32_t host_read(uint32_t reg, uint32_t len) { return conf_read(kHostDev, 0, reg, len); }
inline void host_write(uint32_t reg, uint32_t len, uint32_t v) {
  conf_write(kHostDev, 0, reg, len, v);
}

// Bits hi..lo of v, shifted down.
constexpr uint32_t field(uint32_t v, int hi, int lo) {
  return (v >> lo) & (uint32_t)((2ull << (hi - lo)) - 1);
}
constexpr bool bit(uint32_t v, int n) { return (v >> n) & 1; }

// A processor without MSRs would fault on RDMSR: it reads as 0 then.
inline uint64_t msr_read(uint32_t msr) { return (cpu_id.features & kCpuidMsr) ? rdmsr(msr) : 0; }

// Memory-mapped controller registers.  Start-up runs with paging off, so the
// base a controller reports is the address the program reads.  A base of 0
// (window not enabled) or one whose registers would wrap past 4 GB (an
// absent device reads all ones) is no window.
constexpr uint32_t kWindowSpan = 0x1000;
inline bool window_ok(uint32_t base) { return base != 0 && base <= 0u - kWindowSpan; }
inline uint32_t window_read32(uint32_t base, uint32_t off) {
  return *(volatile uint32_t*)(uintptr_t)(base + off);
}
inline uint32_t window_read16(uint32_t base, uint32_t off) {
  return *(volatile uint16_t*)(uintptr_t)(base + off);
}
inline uint32_t window_read8(uint32_t base, uint32_t off) {
  return *(volatile uint8_t*)(uintptr_t)(base + off);
}
