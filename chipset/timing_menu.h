// The memory-timing menus, opened from the configuration menu, and the
// chipset writers that put the chosen DRAM timings into the controller.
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

extern "C" {
extern const TimingRow timing_table[kTimingRows];
// Row of `timing_table` for this machine's controller, -1 for none.
extern int32_t memctr;
// Set once the disclaimer was shown; travels with the image across restarts.
extern int32_t disclaimer_shown;

// The AMD64 memory-controller parameters as last read by a64_parameter.
extern int32_t a64_rdwr, a64_wrrd, a64_refresh, a64_cmdrate, a64_bypass, a64_trc, a64_trrd, a64_twr;

void get_menu();
void find_memctr();
void disclaimer();
void get_option();
void get_option_1();
int32_t get_cas();
void amd64_option();
void a64_parameter();
// Writes the timings through the row's writer and restarts the tester; on an
// unsupported controller it returns without effect.
void change_timing(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);

void change_timing_i875(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);
void change_timing_i925(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);
void change_timing_nf2(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);
void change_timing_amd64(int32_t cas, int32_t rcd, int32_t rp, int32_t ras);
// Rewrites the three AMD64 registers and restarts; never returns.
[[noreturn]] void amd64_tweak(int32_t rdwr, int32_t wrrd, int32_t refresh, int32_t cmdrate,
                              int32_t trc, int32_t trrd, int32_t bypass, int32_t twr);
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
