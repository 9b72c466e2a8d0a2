// Memory controller detection, ECC polling and the chipset summary.
#pragma once

#include <stdint.h>

extern "C" {
void find_controller();
void set_ecc_polling(int32_t setting);
void poll_errors();
void show_controller();
}
