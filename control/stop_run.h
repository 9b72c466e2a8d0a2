// The end of a run that the command line limited to N passes: the verdict
// in the log, on the screen and at the exit port, then halt, reboot or off.
#pragma once

#include <stdint.h>

// What the exit port is given: QEMU's isa-debug-exit device ends QEMU with
// (value << 1) | 1, so 33 for a pass and 35 for a fail.
constexpr uint8_t kExitPass = 0x10;
constexpr uint8_t kExitFail = 0x11;

[[noreturn]] void stop_run();
