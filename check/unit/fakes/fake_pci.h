// A PCI configuration space behind the ports of mechanism 1 or 2, for the
// chipset tests: functions are 256-byte arrays, absent ones read all ones,
// and every configuration write is recorded.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <vector>

namespace fake {

struct ConfWrite {
  uint32_t bus, dev, fn, reg, len, value;
  bool operator==(const ConfWrite&) const = default;
};

struct PciSpace {
  int mech = 1;  // which mechanism the chipset decodes: 0, 1 or 2
  std::map<uint32_t, std::array<uint8_t, 256>> functions;
  std::vector<ConfWrite> writes;
  uint32_t config_address = 0;  // mechanism 1 latch at 0xCF8
  uint8_t control = 0;          // 0xCFB
  uint8_t enable = 0;           // mechanism 2 at 0xCF8
  uint8_t forward = 0;          // mechanism 2 at 0xCFA
};

extern PciSpace pci;

// Empties the space, selects the mechanism and routes fake::in and fake::out
// through it (other ports keep the default behaviour).
void pci_reset(int mech);
// Creates the function if needed and stores len bytes of value at reg.
void pci_set(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len, uint32_t value);
uint32_t pci_get(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len);
// A host bridge at 0:0.0 with the given identifiers and class 0x0600.
void pci_host_bridge(uint32_t vendor, uint32_t device);

}  // namespace fake
