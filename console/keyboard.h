// Keyboard input: the run-time key handler polled by the tests.
#pragma once

#include <stdint.h>

extern "C" {
// Polls the keyboard once and acts on the key: the one run-time input point.
void check_input();
}
