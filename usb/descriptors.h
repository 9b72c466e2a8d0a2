// What a device's configuration descriptor offers the tester: the first
// interface of a kind it drives (a hub, a boot keyboard, a bulk-only
// mass-storage interface) with its endpoints, read over bytes the device
// sent, which are checked before they are believed.
#pragma once

#include <stdint.h>

enum UsbFunction : uint8_t { kFnNone = 0, kFnHub, kFnKeyboard, kFnMsd };

struct UsbEndpoint {
  uint8_t addr;  // bit 7 set for IN; 0 where there is none
  uint8_t attr;  // transfer type in bits 0-1
  uint16_t mps;
  uint8_t interval;
};

struct UsbFound {
  UsbFunction fn;
  uint8_t config;  // bConfigurationValue
  uint8_t iface;
  UsbEndpoint in;   // interrupt IN (hub, keyboard), bulk IN (storage)
  UsbEndpoint out;  // bulk OUT (storage)
};

// Descriptor types and class codes.
constexpr uint8_t kDescDevice = 1, kDescConfig = 2, kDescInterface = 4, kDescEndpoint = 5;
constexpr uint8_t kDescHub = 0x29;
constexpr uint8_t kClassHid = 3, kClassMsd = 8, kClassHub = 9;
constexpr uint8_t kEpBulk = 2, kEpInterrupt = 3;

// Parses the `len` bytes read of a configuration descriptor (its own total
// length is cut to them).  `dev_class` is the device descriptor's class: a
// hub says so there too.  False, with out->fn kFnNone, where nothing usable
// is found or the bytes are damaged before it.
bool usb_parse_config(const uint8_t* d, uint32_t len, uint8_t dev_class, UsbFound* out);
