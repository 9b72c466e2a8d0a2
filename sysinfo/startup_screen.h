// The start-up screen and the hardware summary.
#pragma once

#include <stdint.h>

extern "C" {
void init();
void setup_screen();
void set_cache(int32_t mode);
}
