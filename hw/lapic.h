// The processor's local APIC: its id and the interprocessor messages that
// start, stop and interrupt the other processors.  No interrupt is ever
// taken through it, so nothing here acknowledges one.
//
// In xAPIC mode the registers are memory at the base the APIC base MSR
// names (0xFEE00000 after reset), in x2APIC mode they are MSRs.  The tester
// normally runs with paging off, where the base is plain physical; with PAE
// paging on, the top 2 GB of the view show a slice of memory above 4 GB
// instead, so an access above 2 GB turns paging off for its moment (the
// code runs in the low 2 GB, mapped one-to-one, and CR3 and CR4 stay).
#pragma once

#include <stdint.h>

#include "hw/hw.h"

constexpr uint32_t kMsrApicBase = 0x1B;
constexpr uint64_t kApicGlobalEnable = 1u << 11;
constexpr uint64_t kApicX2Mode = 1u << 10;
constexpr uint32_t kMsrX2apicFirst = 0x800;

constexpr uint32_t kLapicId = 0x20;
constexpr uint32_t kLapicSvr = 0xF0;
constexpr uint32_t kLapicIcrLow = 0x300;
constexpr uint32_t kLapicIcrHigh = 0x310;

// Command words: delivery mode, level assert; the SIPI's vector is the
// 4 KB page number of the real-mode code the processor starts at.
constexpr uint32_t kIcrInit = 0x00004500;
constexpr uint32_t kIcrStartup = 0x00004600;
constexpr uint32_t kIcrNmi = 0x00004400;
constexpr uint32_t kIcrPending = 1u << 12;
constexpr uint32_t kSvrEnable = 0x100 | 0xFF;  // software enable, spurious vector 0xFF

// CPUID leaf 1: EDX bit 9, an on-chip APIC; bit 5, the MSR instructions.
constexpr uint32_t kCpuidApic = 1u << 9;
constexpr uint32_t kCpuidMsr = 1u << 5;

struct Lapic {
  uint32_t base;  // physical address of the registers (xAPIC)
  bool x2;        // x2APIC mode: the registers are MSRs
};

// Runs f with the plain physical view of the address space.
template <typename F>
inline void physical_view(F f) {
  uint32_t cr0 = read_cr0();
  if (cr0 & kCr0Pg) write_cr0(cr0 & ~kCr0Pg);
  f();
  if (cr0 & kCr0Pg) write_cr0(cr0);
}

inline uint32_t lapic_read(const Lapic& a, uint32_t reg) {
  if (a.x2) return (uint32_t)rdmsr(kMsrX2apicFirst + reg / 16);
  uint32_t v = 0;
  physical_view([&] { v = *(volatile uint32_t*)(a.base + reg); });
  return v;
}

inline void lapic_write(const Lapic& a, uint32_t reg, uint32_t v) {
  if (a.x2) {
    wrmsr(kMsrX2apicFirst + reg / 16, v);
    return;
  }
  physical_view([&] { *(volatile uint32_t*)(a.base + reg) = v; });
}

inline uint32_t lapic_id(const Lapic& a) {
  uint32_t id = lapic_read(a, kLapicId);
  return a.x2 ? id : id >> 24;
}

inline void lapic_enable(const Lapic& a) {
  lapic_write(a, kLapicSvr, lapic_read(a, kLapicSvr) | kSvrEnable);
}

// Sends one message to the processor with local APIC id `dest` and waits
// (a bounded while) until the APIC has delivered it.  x2APIC's single
// command register has no busy bit: the write is the delivery.
inline void lapic_send(const Lapic& a, uint32_t dest, uint32_t command) {
  if (a.x2) {
    wrmsr(kMsrX2apicFirst + kLapicIcrLow / 16, (uint64_t)dest << 32 | command);
    return;
  }
  physical_view([&] {
    volatile uint32_t* r = (volatile uint32_t*)a.base;
    r[kLapicIcrHigh / 4] = dest << 24;
    r[kLapicIcrLow / 4] = command;
    for (uint32_t i = 0; i < 1000000 && (r[kLapicIcrLow / 4] & kIcrPending); i++) cpu_relax();
  });
}
