// The I/O ports of the PC's standard devices that more than one part of the
// tester drives.
#pragma once

#include <stdint.h>

// The first and second serial ports (16550 UARTs): each one's data
// register, the others at offsets from it.
constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8;
constexpr uint16_t kComLineStatusReg = 5;

// The 8254 timer: channel 0 (the system tick), channel 2 (the speaker and
// the clock measurement) and the mode register.
constexpr uint16_t kPitCh0 = 0x40;
constexpr uint16_t kPitCh2 = 0x42;
constexpr uint16_t kPitCmd = 0x43;

// System control port B: bit 0 gates timer channel 2, bit 1 drives the
// speaker from its output, bit 5 reads the output back.
constexpr uint16_t kPort61 = 0x61;
constexpr uint8_t kPort61Gate2 = 0x01, kPort61Speaker = 0x02, kPort61Out2 = 0x20;

// The timer's input clock, in Hz.
constexpr uint32_t kPitHz = 1193180;
// Channel 2's modes, each followed by the count's low byte then its high
// byte on kPitCh2, counting in binary: a one-shot whose output rises at the
// terminal count (the clock measurement), and a square wave (the speaker).
constexpr uint8_t kPitCh2OneShot = 0xB0, kPitCh2Square = 0xB6;
