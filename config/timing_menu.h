// The memory-timing menus, opened from the configuration menu: the
// controller check and disclaimer, the timing menu of each controller
// family with its prompts and CAS lists, and the AMD64 options.
#pragma once

#include <stdint.h>

extern "C" {
// Set once the disclaimer was shown; travels with the image across restarts.
extern int32_t disclaimer_shown;

// The AMD64 memory-controller parameters as last read by a64_parameter.
extern int32_t a64_rdwr, a64_wrrd, a64_refresh, a64_cmdrate, a64_bypass, a64_trc, a64_trrd, a64_twr;

// The menus return true when they wrote new timings: the caller restarts
// the tester.
bool get_menu();
void disclaimer();
bool get_option();
bool get_option_1();
int32_t get_cas();
bool amd64_option();
void a64_parameter();
}
