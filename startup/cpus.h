// The processors of the machine as the entry code sees them: the table of
// local APIC ids that discovery fills, the stacks the other processors run
// on, and which processor is running.
//
// Processor numbers: 0 is the boot processor (the one that runs start-up and
// the sequencer), 1 to count-1 the others in the order the firmware lists
// them.  A processor knows its number from its stack: every processor but
// the boot processor runs on its own stack in ap_stacks, so the number costs
// no instruction that the machine may lack and works in an exception too.
//
// The stacks share one pool in the image, split evenly among the processors
// found: the image must stay small enough to load from DOS and to leave the
// memory above its low copy to the tests, so it cannot hold a large stack
// for each of kMaxCpus.  The pool gives every one of kMaxCpus at least
// kApStackMin bytes (a test's deepest path, an error line and the exception
// screen on top take about half of that), and 4 KB or more to each of up to
// 16 others; more processors than the pool holds at the least size are not
// used.
#pragma once

#ifdef __ASSEMBLER__
#define CPUS(name, value) .equ name, value
#else
#include <stddef.h>
#include <stdint.h>
#define CPUS(name, value) constexpr int32_t name = value;
#endif

CPUS(kMaxCpus, 64)
// The other processors' stacks, in the image's zero-initialised area.
CPUS(kApStackPool, 65536)
CPUS(kApStackMin, 1024)
CPUS(kNoCpu, 0xFF)

#undef CPUS
#ifndef __ASSEMBLER__

struct CpuTable {
  int32_t count;              // processors found, at least 1
  uint32_t apic_base;         // local APIC registers' physical address
  uint32_t x2apic;            // 1: the local APIC is in x2APIC mode (MSRs)
  uint32_t stack_size;        // each other processor's share of ap_stacks
  uint8_t apic_id[kMaxCpus];  // processor number -> local APIC id
  uint8_t cpu_of[256];        // local APIC id -> processor number, or kNoCpu
};

extern "C" {
// Filled once per boot by discovery (control/processors.cpp); travels with
// the image.
extern CpuTable cpu_table;
// The other processors' stacks, cpu_table.stack_size bytes each, for
// processors 1 to count - 1.
extern char ap_stacks[];
// 1 for each processor that runs in this copy of the image, 0 for one that
// waits to be started (and for the boot processor, which always runs).
extern volatile uint8_t cpu_running[kMaxCpus];
// The number plus 1 of the processor that shows the exception screen, 0
// while none does: every other processor that takes the non-maskable
// interrupt then stops.  Parking clears it (all others are stopped then).
extern volatile uint32_t cpus_stopping;
// The entry code of the other processors: the trampoline copied below 1 MB
// (real mode, entered at its first byte), its patch fields, and the 32-bit
// entry in the image it jumps to.
extern char ap_trampoline[], ap_trampoline_end[];
extern char ap_tr_gdt[], ap_tr_jump[], ap_tr_args[];
extern char ap_entry[];
}

inline int32_t cpu_self() {
  uint32_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  uint32_t off = sp - (uint32_t)ap_stacks;
  uint32_t size = cpu_table.stack_size;
  if (off >= (uint32_t)kApStackPool || size == 0) return 0;
  return (int32_t)(off / size) + 1;
}

#endif
