// A scripted keyboard controller and serial line for the console tests:
// key codes queued for ports 0x64/0x60, characters for COM1, and what the
// tester sends on COM1.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>

#include "console/screen.h"
#include "console/serial.h"
#include "control/run_keys.h"
#include "fakes/fake_hw.h"

namespace console_test {

// Thrown when the program keeps polling after the script has ended, so that
// a loop waiting for a key the script does not send ends the test.
struct KeysRanOut : std::runtime_error {
  KeysRanOut() : std::runtime_error("the program waits for more keys") {}
};
// Thrown when the program pulses the CPU reset line.
struct Reset : std::runtime_error {
  Reset() : std::runtime_error("CPU reset") {}
};

struct Console {
  std::deque<uint8_t> keys;    // scan codes for port 0x60
  std::deque<uint8_t> serial;  // characters for COM1
  std::string sent;            // what went out on COM1
  int idle_polls = 0;

  // The keys act as in the image: control's handlers behind check_input.
  void install() {
    install_run_keys();
    fake::reset();
    clear_screen_buf();
    serial_cons = 0;
    slock = 0;
    fake::in = [this](uint16_t port, int) -> uint32_t {
      switch (port) {
        case 0x64:
          if (!keys.empty()) return 0x01;
          if (serial.empty() && ++idle_polls > 1000) throw KeysRanOut();
          return 0x00;
        case 0x60: {
          idle_polls = 0;
          uint8_t k = keys.front();
          keys.pop_front();
          return k;
        }
        case 0x3FD:  // transmitter idle, and data ready while any is queued
          return 0x60 | (serial.empty() ? 0 : 1);
        case 0x3F8: {
          idle_polls = 0;
          uint8_t c = serial.front();
          serial.pop_front();
          return c;
        }
      }
      return 0xFF;
    };
    fake::out = [this](uint16_t port, uint32_t value, int) {
      if (port == 0x3F8) sent += (char)value;
      if (port == 0x64 && value == 0xFE) throw Reset();
    };
  }

  // A press and its release.
  void tap(uint8_t code) {
    keys.push_back(code);
    keys.push_back(code | 0x80);
  }
  void tap_all(std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) tap(c);
  }
};

}  // namespace console_test
