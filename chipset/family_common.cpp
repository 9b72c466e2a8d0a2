// What the families share: the empty routine and the controllers without ECC.
#include "chipset/controller.h"
#include "chipset/families.h"

void nothing() {}

void setup_none() {
  mem_ctrl.ecc_cap = 0;
  mem_ctrl.ecc_mode = 0;
}

int32_t mode_by_field(uint32_t field_value, const int32_t (&modes)[4]) {
  return modes[field_value & 3];
}
