// The memory clock of a report, from the real the FSB readers compute.
#include "chipset/fsb.h"

// A file of its own: the clock passes as a single-precision argument, so
// the value truncated here is the one rounded to float, whatever precision
// the caller's x87 registers held.
void set_mem_clock(ClockReport& report, float mem_clock_mhz, ClockLabel label) {
  report.mem_clock_known = true;
  report.mem_label = label;
  report.mem_clock_mhz = (uint32_t)mem_clock_mhz;
  report.ddr_rate_mhz = (uint32_t)(2 * mem_clock_mhz);
}
