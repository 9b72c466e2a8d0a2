// What the families share: the empty routines and the controllers without
// ECC.
#include "chipset/controller.h"
#include "chipset/families.h"

EccEvents poll_none() {
  EccEvents none;
  none.count = 0;
  return none;
}

ClockReport fsb_none(uint32_t) { return ClockReport{}; }

TimingReport timings_none() { return TimingReport{}; }

EccState setup_none() { return {0, 0}; }

int32_t mode_by_field(uint32_t field_value, const int32_t (&modes)[4]) {
  return modes[field_value & 3];
}
