// Keyboard input: the run-time key handler polled by the tests.
#pragma once

#include <stdint.h>

extern "C" {
// Polls the keyboard once and acts on the key: the one run-time input point.
void check_input();
uint32_t get_key();
uint32_t ascii_to_keycode(uint32_t c);
void footer();
void wait_keyup();
uint32_t getval(int32_t row, int32_t col, int32_t shift);
}
