// The end of a run that the command line limited to N passes: the verdict
// in the log, on the screen and at the exit port, then halt, reboot or off.
#pragma once

#include <stdint.h>

enum Verdict : uint32_t {
  kVerdictPass = 0,
  kVerdictFail = 1,
  // No error, but some words of the options were not taken (a range that
  // held no memory among them): the run was not the one asked for.
  kVerdictOptions = 2,
};

// The run's verdict, decided here alone: an error fails the run whatever
// else; without one, options not taken make it "options"; else a pass.
Verdict run_verdict();
// "pass", "fail" or "options", as the log writes it.
const char* verdict_name(Verdict verdict);

// What the exit port is given, by verdict: QEMU's isa-debug-exit device
// ends QEMU with (value << 1) | 1, so 33 for a pass, 35 for a fail and 37
// for options not taken.
constexpr uint8_t kExitPass = 0x10;
constexpr uint8_t kExitFail = 0x11;
constexpr uint8_t kExitOptions = 0x12;

[[noreturn]] void stop_run();
