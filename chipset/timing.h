// The chipset writers that put chosen DRAM timings into the controller,
// the table of controllers that have them, and the AMD64 controller
// parameters the timing menus show.
#pragma once

#include <stdint.h>

// A writer takes the CAS option typed in the CAS list (1 to 3), then tRCD,
// tRP and tRAS in memory clocks; 0 or a value it does not know leaves that
// field as it is.
using TimingWriter = void (*)(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);

struct TimingRow {
  uint32_t vendor_id;
  uint32_t device_id;
  int32_t amd64;  // 1: the AMD64 options are offered
  TimingWriter writer;
};

constexpr int32_t kTimingRows = 8;
// Rows of `timing_table` the menus treat apart.
constexpr int32_t kRowAmd64 = 0, kRowI915 = 4, kRowI925x = 5, kRowI945 = 6;

// The AMD64 memory-controller parameters, as the options menu shows them:
// delays and cycle times in memory clocks, the refresh rate as its option
// (1: 15.6 us, 2: 7.8 us, 3: 3.9 us), the command rate in clocks per
// command (1T, 2T) and the read/write bypass as a count.
struct Amd64Params {
  int32_t rdwr_clocks;
  int32_t wrrd_clocks;
  int32_t refresh_option;
  int32_t cmdrate_clocks;
  int32_t bypass_count;
  int32_t trc_clocks;
  int32_t trrd_clocks;
  int32_t twr_clocks;
};

extern "C" {
extern const TimingRow timing_table[kTimingRows];
// Row of `timing_table` for this machine's controller, -1 for none.
extern int32_t memctr;

void find_memctr();
// Writes the timings through the row's writer.  True when a writer ran: the
// tester must then restart, as the memory under it now runs otherwise.  On
// an unsupported controller it does nothing and returns false.
bool change_timing(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);

void change_timing_i875(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);
void change_timing_i925(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);
void change_timing_nf2(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);
void change_timing_amd64(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);
// Rewrites the three AMD64 registers; returns true: the tester must restart.
bool amd64_tweak(int32_t rdwr, int32_t wrrd, int32_t refresh, int32_t cmdrate, int32_t trc,
                 int32_t trrd, int32_t bypass, int32_t twr);
// A short settling pause after a timing write: n + 1 turns of a loop.
void __delay(int32_t n);

// A 32-bit controller register at a physical address below 4 GB, reached
// whatever window of high memory the tests have mapped at the time.
uint32_t mmio_read32(uint32_t phys);
void mmio_write32(uint32_t phys, uint32_t value);
// The register window of the i915/i925X/i945 controllers, or 0 when the
// firmware left it unset or the bridge does not answer.
uint32_t mch_window();
}

// The parameters of the AMD64 controller; those whose register cannot be
// read keep the value they had in `params`.
void read_amd64_params(Amd64Params& params);

constexpr bool in_range(int32_t value, int32_t first, int32_t last) {
  return value >= first && value <= last;
}

// The bits of `word` from `low` up, `width` of them, replaced by `code`.
constexpr uint32_t with_field(uint32_t word, int32_t low, int32_t width, uint32_t code) {
  uint32_t mask = ((1u << width) - 1) << low;
  return (word & ~mask) | ((code << low) & mask);
}

// Devices of the timing registers.
constexpr uint32_t kAmd64Node = 0x18;  // 0:18.x, the processor's memory controller
constexpr uint32_t kAmd64Dram = 2;     // function 2: DRAM timing and configuration
// Pause after each register write, in turns of __delay.
constexpr int32_t kSettle = 500;
