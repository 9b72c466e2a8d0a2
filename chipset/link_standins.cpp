// Weak fall-backs that let the image link before the error display, the
// keyboard reader and the clock measurement are in: ECC events are dropped,
// no key is pending and the clock reads 0.  The real definitions override
// them; remove this file once all three are in.
#ifndef SIEVETRON_HOST
#include <stdint.h>

#include "chipset/fsb.h"
#include "console/keyboard.h"
#include "errors/error.h"

extern "C" {
__attribute__((weak)) uint32_t extclock;
__attribute__((weak)) uint32_t get_key() { return 0; }
__attribute__((weak)) void print_ecc_err(uint32_t, uint32_t, int32_t, uint32_t, int32_t) {}
}
#endif
