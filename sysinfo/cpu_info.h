// Processor, cache and speed identification: the name and clock on row 1,
// the cache sizes and copy bandwidths on rows 2 to 4, and the time-stamp
// calibration that elapsed time and the bus display rest on.
#pragma once

#include <stdint.h>

#include "startup/cpu_id.h"

extern "C" {
// The processor clock in kHz as shown on row 1 (0 when not measured): the
// bus and memory clock displays derive from it.
extern uint32_t extclock;
// Scratch time stamps: the clock measurement's start and result, the copy
// loop's own overhead, the last copy timing.
extern uint32_t st_low, st_high, cal_low, cal_high, end_low, end_high;

void identify_cpu();
// The clock in kHz against 50 ms of timer channel 2, or 0; sets
// clocks_per_ms when it succeeds.
uint32_t measure_cpu_clock();
// MB/s of `reps` copies of `length` bytes from `start` to the block right
// above it, or 0 when nothing could be measured.
uint32_t copy_bandwidth(uint32_t* start, uint32_t length, uint32_t reps);
void report_cached();

// Time-stamp ticks taken by `reps` copies of `words` 32-bit words from
// `from` to `to` as one tight string-move loop, the loop's overhead
// included.  The machine's version is assembly.
uint64_t time_copies(const uint32_t* from, uint32_t* to, uint32_t words, uint32_t reps);
}

// Room for the processor's name on row 1: the name and the 9-character
// clock after it end before the separator at column 28.
constexpr int32_t kCpuNameField = 19;

// What the vendor tables, or the processor's brand string where they give
// no name, say about a processor.
struct CpuSummary {
  char name[kCpuNameField + 1];  // "" when neither names it
  uint32_t l1_kb;                // 0 when unknown
  uint32_t l2_kb;                // 0 when unknown
  int32_t clock_col;             // where the clock goes on row 1
  bool measure;                  // false: identification ends with the name
};

// Decodes cpu_id; `dir0` is the Cyrix DIR0 register, read only for a
// Cyrix 486 without CPUID (family 2).
CpuSummary classify_cpu(const CpuId& id, uint8_t dir0);
// Writes the clock of k kHz at (1, col); returns it with the display's
// rounding added.
uint32_t show_clock(int32_t col, uint32_t khz);
