// The configuration space fake: decodes mechanism 1 and 2 port traffic the
// way a host bridge does and backs it with plain arrays.
#include "fakes/fake_pci.h"

#include "fakes/fake_hw.h"

namespace fake {

// Keeps one PCI space that the port hooks and the direct helpers share. pci_reset comes first, as
// it empties the space and installs the hooks; pci_set then seeds functions. Code under test
// latches an address through the control ports, and a later data access is turned by target() into
// bus, device, function and register for space_read or space_write.
PciSpace pci;

namespace {

// Nothing is masked, so callers keep dev below 32 and fn below 8; 1:2.3 gives 0x113.
uint32_t key(uint32_t bus, uint32_t dev, uint32_t fn) { return bus << 8 | dev << 3 | fn; }

uint32_t ones(int size) { return size == 4 ? 0xFFFFFFFF : size == 2 ? 0xFFFF : 0xFF; }

uint32_t space_read(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, int size) {
  auto it = pci.functions.find(key(bus, dev, fn));
  if (it == pci.functions.end()) return ones(size);
  uint32_t v = 0;
  // Little-endian, wrapping inside the 256 bytes: four bytes at 0xFE come from 0xFE, 0xFF, 0x00
  // and 0x01.
  for (int i = 0; i < size; i++) v |= (uint32_t)it->second[(reg + i) & 0xFF] << (8 * i);
  return v;
}

void space_write(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, int size, uint32_t v) {
  // Recorded before the lookup, so writes to absent functions show up too.
  pci.writes.push_back({bus, dev, fn, reg, (uint32_t)size, v});
  auto it = pci.functions.find(key(bus, dev, fn));
  if (it == pci.functions.end()) return;
  for (int i = 0; i < size; i++) it->second[(reg + i) & 0xFF] = (uint8_t)(v >> (8 * i));
}

// Where a data access lands: false when no window or address is open.
bool target(uint16_t port, uint32_t* bus, uint32_t* dev, uint32_t* fn, uint32_t* reg) {
  // Bit 31 of the latch opens the window. Latch 0x80001904 with port 0xCFE means bus 0, device 3,
  // function 1, register 6.
  if (pci.mech == 1 && port >= 0xCFC && port <= 0xCFF && (pci.config_address >> 31)) {
    *bus = (pci.config_address >> 16) & 0xFF;
    *dev = (pci.config_address >> 11) & 0x1F;
    *fn = (pci.config_address >> 8) & 7;
    *reg = (pci.config_address & 0xFC) + (port & 3);
    return true;
  }
  // With enable 0xF2, port 0xC304 is device 3, function 1, register 4; the port leaves four bits
  // for the device.
  if (pci.mech == 2 && port >= 0xC000 && port <= 0xCFFF && (pci.enable & 0xF0) == 0xF0) {
    *bus = pci.forward;
    *dev = (port >> 8) & 0xF;
    *fn = (pci.enable >> 1) & 7;
    *reg = port & 0xFF;
    return true;
  }
  return false;
}

uint32_t pci_in(uint16_t port, int size) {
  uint32_t bus, dev, fn, reg;
  if (port == 0xCFB && size == 1) return pci.control;
  if (port == 0xCF8 && size == 4) return pci.mech == 1 ? pci.config_address : ones(4);
  if (port == 0xCF8 && size == 1) return pci.mech == 2 ? pci.enable : ones(1);
  if (port == 0xCFA && size == 1) return pci.mech == 2 ? pci.forward : ones(1);
  if (target(port, &bus, &dev, &fn, &reg)) return space_read(bus, dev, fn, reg, size);
  return ones(size);
}

void pci_out(uint16_t port, uint32_t value, int size) {
  uint32_t bus, dev, fn, reg;
  if (port == 0xCFB && size == 1) {
    pci.control = (uint8_t)value;
  } else if (port == 0xCF8 && size == 4 && pci.mech == 1) {
    pci.config_address = value;
  } else if (port == 0xCF8 && size == 1 && pci.mech == 2) {
    pci.enable = (uint8_t)value;
  } else if (port == 0xCFA && size == 1 && pci.mech == 2) {
    pci.forward = (uint8_t)value;
  } else if (target(port, &bus, &dev, &fn, &reg)) {
    space_write(bus, dev, fn, reg, size, value);
  }
}

}  // namespace

void pci_reset(int mech) {
  pci = PciSpace{};
  pci.mech = mech;
  in = pci_in;
  out = pci_out;
}

void pci_set(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len, uint32_t value) {
  // Indexing creates a missing function zero-filled, so its unset registers read 0, not ones.
  // Nothing is added to pci.writes.
  auto& f = pci.functions[key(bus, dev, fn)];
  for (uint32_t i = 0; i < len; i++) f[(reg + i) & 0xFF] = (uint8_t)(value >> (8 * i));
}

uint32_t pci_get(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len) {
  return space_read(bus, dev, fn, reg, (int)len);
}

void pci_host_bridge(uint32_t vendor, uint32_t device) {
  pci_set(0, 0, 0, 0x00, 2, vendor);
  pci_set(0, 0, 0, 0x02, 2, device);
  pci_set(0, 0, 0, 0x0A, 2, 0x0600);
}

}  // namespace fake
