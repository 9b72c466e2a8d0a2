// Memory controller detection, ECC polling and the chipset summary.
#pragma once

#include <stdint.h>

// One supported memory controller (host bridge at 0:0.0) and the routines of
// its families.
struct ChipsetRow {
  uint32_t vendor_id;
  uint32_t device_id;
  const char* name;
  int32_t poll_default;  // 1: ECC polling on unless the operator turns it off
  void (*fsb_reader)();
  void (*timing_reader)();
  void (*ecc_setup)();
  void (*ecc_poll)();
};

// The controller in use; ecc_cap and ecc_mode hold the kEcc bits, or -1
// while not determined.
struct MemCtrl {
  int32_t index;  // row of chipset_table, 0 = unknown
  int32_t poll_on;
  int32_t ecc_cap;
  int32_t ecc_mode;
};

constexpr int32_t kChipsetRows = 92;

// ECC capability and mode bits.  kEccUnexpected: the controller's ECC field
// holds no known mode; it counts as ECC off.
constexpr int32_t kEccUnexpected = 0x01;
constexpr int32_t kEccDetect = 0x02;
constexpr int32_t kEccCorrect = 0x04;
constexpr int32_t kEccScrub = 0x08;
constexpr int32_t kEccChipkill = 0x10;

extern "C" {
extern const ChipsetRow chipset_table[kChipsetRows];
extern MemCtrl mem_ctrl;

void find_controller();
void set_ecc_polling(int32_t setting);
void poll_errors();
void show_controller();
}
