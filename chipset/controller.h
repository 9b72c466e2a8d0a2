// Memory controller detection and ECC polling: the chipset table, the
// controller in use and the dispatch to its family's decoders.
#pragma once

#include <stdint.h>

#include "chipset/reports.h"

// One supported memory controller (host bridge at 0:0.0) and the routines of
// its families.  The readers take the processor clock in MHz.
struct ChipsetRow {
  uint32_t vendor_id;
  uint32_t device_id;
  const char* name;
  int32_t poll_default;  // 1: ECC polling on unless the operator turns it off
  ClockReport (*fsb_reader)(uint32_t cpu_mhz);
  TimingReport (*timing_reader)();
  EccState (*ecc_setup)();
  EccEvents (*ecc_poll)();
};

// The controller in use; ecc_cap and ecc_mode hold the kEcc bits, or -1
// while not determined.
struct MemCtrl {
  int32_t index;  // row of chipset_table, 0 = unknown
  int32_t poll_on;
  int32_t ecc_cap;
  int32_t ecc_mode;
};

// ECC capability and mode bits.  kEccUnexpected: the controller's ECC field
// holds no known mode; it counts as ECC off.
constexpr int32_t kEccUnexpected = 0x01;
constexpr int32_t kEccDetect = 0x02;
constexpr int32_t kEccCorrect = 0x04;
constexpr int32_t kEccScrub = 0x08;
constexpr int32_t kEccChipkill = 0x10;

// The table's rows, counted by the compiler from the table itself.
extern const int32_t kChipsetRows;

extern "C" {
extern const ChipsetRow chipset_table[];
extern MemCtrl mem_ctrl;

// Looks the host bridge up and runs its row's ECC setup; polling is then
// chosen afresh (choose_ecc_polling).
void identify_controller();
// Polling on (setting nonzero; -1: the chipset's default) only while ECC
// detection is on; returns poll_on.
int32_t choose_ecc_polling(int32_t setting);
// The errors the controller logged since the last poll, and cleared; none
// while polling is off.
EccEvents poll_ecc();
// The readers compute with the x87, which the entry code initialises only
// when CPUID reports an FPU: false when they must not run.
bool readers_usable();
ClockReport read_clocks(uint32_t cpu_mhz);
TimingReport read_timings();
}
