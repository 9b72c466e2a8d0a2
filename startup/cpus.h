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
// that answered their start: the image must stay small enough to load from
// DOS and to leave the memory above its low copy to the tests, so it cannot
// hold a large stack for each of kMaxCpus.  Every stack that runs a job has
// at least kApStackMin bytes, its guard included: a test's deepest path
// with an error line and its log line (about 1.2 KB, measured), a
// non-maskable interrupt's parity report on top of that (0.8 KB) and the
// exception screen on top of both (0.8 KB; both the compiler's frame sizes
// along the deepest calls) leave a third of the rest to spare.  The pool
// holds kApStacksMost of those; more processors than that are not used
// (the start-up screen says so).  The first start of a copy, before the
// processors that answer are known, splits the pool among all those
// listed: they only wait there.
//
// The lowest kApStackGuard bytes of each stack are its guard: a pattern
// that no code writes (kApGuardWord).  A stack that overflows its share
// spends the guard before it reaches the next processor's stack; the
// processor checks its guard after every job and at every phase barrier,
// and a broken guard stops the run with a report instead of going on with
// a damaged neighbour.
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
CPUS(kApStackMin, 4096)
CPUS(kApStackGuard, 256)
CPUS(kApStacksMost, 16)
CPUS(kNoCpu, 0xFF)

#undef CPUS
#ifndef __ASSEMBLER__

static_assert(kApStacksMost * kApStackMin <= kApStackPool, "the pool holds every full stack");
// The first start of kMaxCpus - 1 listed others: ap_main's wait (under 100
// bytes) above the guard.
static_assert(kApStackPool / (kMaxCpus - 1) >= kApStackGuard + 512, "a start's stack");

struct CpuTable {
  int32_t count;              // processors found, at least 1
  uint32_t apic_base;         // local APIC registers' physical address
  uint32_t x2apic;            // 1: the local APIC is in x2APIC mode (MSRs)
  uint32_t stack_size;        // each other processor's share of ap_stacks
  uint8_t apic_id[kMaxCpus];  // processor number -> local APIC id
  uint8_t cpu_of[256];        // local APIC id -> processor number, or kNoCpu
};
// The end-to-end tests read the stacks' size from outside.
static_assert(offsetof(CpuTable, stack_size) == 12, "processor table layout");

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
// (real mode, entered at its first byte; its patch fields at the offsets of
// startup/trampoline.h), and the 32-bit entry in the image it jumps to.
extern char ap_trampoline[], ap_trampoline_end[];
extern char ap_entry[];
}

// Each of `others` processors' share of the pool: an even split, in 16-byte
// steps; 0 for none.
uint32_t ap_stack_size(int32_t others);
// How many of `answered` other processors get a full stack.
int32_t ap_stacks_used(int32_t answered);
// The stacks of processors 1 to cpu_table.count - 1, for the stack size in
// cpu_table, filled with the guard's word: before their start, while none
// runs.  Above the guard the word shows how deep a stack has been.
void ap_guards_set();
// The guard's word: no value a stack is likely to hold (not 0, not an
// address in the image, not a small number or a pattern of the tests).
constexpr uint32_t kApGuardWord = 0xC5A3E1D7u;
// False when processor `cpu`'s guard has been written over; true for the
// boot processor, whose stack is the image's own.
bool ap_stack_sound(int32_t cpu);

inline int32_t cpu_self() {
  uint32_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  uint32_t off = sp - (uint32_t)ap_stacks;
  uint32_t size = cpu_table.stack_size;
  if (off >= (uint32_t)kApStackPool || size == 0) return 0;
  return (int32_t)(off / size) + 1;
}

#endif
