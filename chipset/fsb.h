// What the FSB readers share: the processor's bus ratio and multipliers and
// the memory clock of a report.  Functions taking or returning reals live
// in files compiled for the x87 and run only after the entry code's FINIT.
// Clock ratios are decimal constants kept in double precision: rounded to
// single precision, 200 MHz / 0.6666666666 would truncate to 299.
#pragma once

#include <stdint.h>

#include "chipset/reports.h"

extern "C" {
int32_t get_bus_ratio();
}

// The multiplier of an AMD64 processor for its frequency ID.
double k8_multiplier(uint32_t fid);
// The multiplier of an Athlon from its clock control MSR.
float k7_multiplier();

// Puts the memory clock into the report: the clock in single precision,
// truncated, and twice that, truncated.
void set_mem_clock(ClockReport& report, float mem_clock_mhz, ClockLabel label);

// Puts the FSB field into the report.
inline void set_fsb(ClockReport& report, FsbField how, uint32_t fsb_mhz) {
  report.fsb_field = how;
  report.fsb_mhz = fsb_mhz;
}
