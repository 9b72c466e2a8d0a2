// The one seam between the tester and the machine: port I/O, control
// registers, model-specific registers, CPUID, the time-stamp counter, cache
// control and text memory.  Host tests build with SIEVETRON_HOST and link
// the fakes in check/unit instead of these instructions.
#pragma once

#include <stdint.h>

#include "hw/text_memory.h"

struct CpuidRegs {
  uint32_t eax, ebx, ecx, edx;
};

#ifdef SIEVETRON_HOST

uint8_t inb(uint16_t port);
uint16_t inw(uint16_t port);
uint32_t inl(uint16_t port);
void outb(uint8_t value, uint16_t port);
void outw(uint16_t value, uint16_t port);
void outl(uint32_t value, uint16_t port);
uint32_t read_cr0();
void write_cr0(uint32_t v);
uint32_t read_cr2();
uint32_t read_cr3();
void write_cr3(uint32_t v);
uint32_t read_cr4();
void write_cr4(uint32_t v);
uint64_t rdmsr(uint32_t msr);
void wrmsr(uint32_t msr, uint64_t v);
CpuidRegs cpuid(uint32_t leaf);
void write_xcr0(uint64_t v);
uint64_t rdtsc();
void wbinvd();
void cpu_relax();
void fpu_init();
// Base of text memory as the program sees it: 0xB8000 on the machine, a
// buffer on the host.
volatile uint8_t* text_mem();
uint32_t bios_base_memory_kb();
uint32_t real_mode_vector(uint32_t n);
void store_gdt(uint8_t* descriptor);
void store_idt(uint8_t* descriptor);

#else

inline uint8_t inb(uint16_t port) {
  uint8_t v;
  asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
inline uint16_t inw(uint16_t port) {
  uint16_t v;
  asm volatile("inw %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
inline uint32_t inl(uint16_t port) {
  uint32_t v;
  asm volatile("inl %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
inline void outb(uint8_t value, uint16_t port) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}
inline void outw(uint16_t value, uint16_t port) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}
inline void outl(uint32_t value, uint16_t port) {
  asm volatile("outl %0, %1" : : "a"(value), "Nd"(port));
}

#define SIEVETRON_CR(n)                            \
  inline uint32_t read_cr##n() {                   \
    uint32_t v;                                    \
    asm volatile("movl %%cr" #n ", %0" : "=r"(v)); \
    return v;                                      \
  }
SIEVETRON_CR(0)
SIEVETRON_CR(2)
SIEVETRON_CR(3)
SIEVETRON_CR(4)
#undef SIEVETRON_CR
inline void write_cr0(uint32_t v) { asm volatile("movl %0, %%cr0" : : "r"(v) : "memory"); }
inline void write_cr3(uint32_t v) { asm volatile("movl %0, %%cr3" : : "r"(v) : "memory"); }
inline void write_cr4(uint32_t v) { asm volatile("movl %0, %%cr4" : : "r"(v) : "memory"); }

inline uint64_t rdmsr(uint32_t msr) {
  uint32_t lo, hi;
  asm volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(msr));
  return (uint64_t)hi << 32 | lo;
}
inline void wrmsr(uint32_t msr, uint64_t v) {
  asm volatile("wrmsr" : : "c"(msr), "a"((uint32_t)v), "d"((uint32_t)(v >> 32)));
}
inline CpuidRegs cpuid(uint32_t leaf) {
  CpuidRegs r;
  asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0));
  return r;
}
// XSETBV of XCR0, the register state the processor saves and allows (legal
// once CR4.OSXSAVE is set).
inline void write_xcr0(uint64_t v) {
  asm volatile("xsetbv" : : "c"(0), "a"((uint32_t)v), "d"((uint32_t)(v >> 32)));
}
inline uint64_t rdtsc() {
  uint32_t lo, hi;
  asm volatile("rdtsc" : "=a"(lo), "=d"(hi));
  return (uint64_t)hi << 32 | lo;
}
inline void wbinvd() { asm volatile("wbinvd" : : : "memory"); }
inline void cpu_relax() { asm volatile("" : : : "memory"); }
// SGDT and SIDT: the 6-byte descriptor (limit, then base) of the table
// this processor has loaded.
inline void store_gdt(uint8_t* descriptor) {
  asm volatile("sgdtl %0" : "=m"(*(uint8_t(*)[6])descriptor));
}
inline void store_idt(uint8_t* descriptor) {
  asm volatile("sidtl %0" : "=m"(*(uint8_t(*)[6])descriptor));
}
inline void fpu_init() { asm volatile("finit"); }
inline volatile uint8_t* text_mem() { return (volatile uint8_t*)kTextBase; }
// Base memory in KB as the BIOS keeps it in its data area, the word at
// 0x413 (the compiler would take a constant address that low for a null
// pointer's neighbourhood, hence the register).
inline uint32_t bios_base_memory_kb() {
  uint32_t addr = 0x413;
  asm("" : "+r"(addr));
  return *(volatile uint16_t*)addr;
}
// Entry n of the real-mode interrupt vector table at 0: offset in the low
// half, segment in the high half.
inline uint32_t real_mode_vector(uint32_t n) {
  uint32_t addr = 4 * n;
  asm("" : "+r"(addr));
  return *(volatile uint32_t*)addr;
}

#endif

// Orders the compiler's accesses to memory around it, and nothing else: the
// other processors' view is ordered by x86's own stores and locked
// instructions (hw/spin.h).
inline void compiler_barrier() { asm volatile("" : : : "memory"); }

// CR0 and CR4 bits the tester touches.
constexpr uint32_t kCr0Pe = 1u << 0;
constexpr uint32_t kCr0Mp = 1u << 1;
constexpr uint32_t kCr0Em = 1u << 2;
constexpr uint32_t kCr0Ts = 1u << 3;
constexpr uint32_t kCr0Nw = 1u << 29;
constexpr uint32_t kCr0Cd = 1u << 30;
constexpr uint32_t kCr0Pg = 1u << 31;
constexpr uint32_t kCr4Pse = 1u << 4;
constexpr uint32_t kCr4Pae = 1u << 5;
constexpr uint32_t kCr4Mce = 1u << 6;
constexpr uint32_t kCr4Osfxsr = 1u << 9;
constexpr uint32_t kCr4Osxmmexcpt = 1u << 10;
constexpr uint32_t kCr4Osxsave = 1u << 18;
// CPUID leaf 1 EDX: FXSAVE/FXRSTOR and SSE2.
constexpr uint32_t kCpuidFxsr = 1u << 24;
constexpr uint32_t kCpuidSse2 = 1u << 26;
// CPUID leaf 1 ECX: XSAVE and AVX; leaf 7 EBX: AVX2.  Leaf 0xD EAX and XCR0:
// the x87, SSE and AVX (upper halves of the YMM registers) state.
constexpr uint32_t kCpuidXsave = 1u << 26;
constexpr uint32_t kCpuidAvx = 1u << 28;
constexpr uint32_t kCpuidAvx2 = 1u << 5;
constexpr uint32_t kXcr0X87 = 1u << 0, kXcr0Sse = 1u << 1, kXcr0Avx = 1u << 2;
// The state every processor enables for the AVX2 loops.
constexpr uint32_t kXcr0Avx2Loops = kXcr0X87 | kXcr0Sse | kXcr0Avx;
