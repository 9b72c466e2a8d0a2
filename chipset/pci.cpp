// PCI configuration space access through configuration mechanism 1 or 2.
#include "chipset/pci.h"

#include "hw/hw.h"

namespace {

constexpr uint16_t kConfigAddress = 0xCF8;  // mechanism 1 address, mechanism 2 enable
constexpr uint16_t kConfigData = 0xCFC;     // mechanism 1 data, lanes 0xCFC-0xCFF
constexpr uint16_t kForward = 0xCFA;        // mechanism 2 bus number
constexpr uint16_t kMechControl = 0xCFB;    // selects the mechanism on dual chipsets
constexpr uint16_t kWindow = 0xC000;        // mechanism 2 window, 256 ports per device
constexpr uint32_t kEnable = 0x80000000;
constexpr uint8_t kWindowOpen = 0xF0;
constexpr uint32_t kHostBridgeClass = 0x0600;
constexpr uint32_t kRegClass = 0x0A;  // sub-class and base class
// Mechanism 2 decodes four device bits only: devices 16 to 31 would land on
// ports 0xD000-0xDFFF, which belong to whatever card sits there.
constexpr uint32_t kMech2Devices = 16;

enum Mech : int32_t { kNone = 0, kMech1 = 1, kMech2 = 2 };

bool in_bounds(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg) {
  return bus <= 255 && dev <= 31 && fn <= 7 && reg <= 255;
}

bool good_len(uint32_t len) { return len == 1 || len == 2 || len == 4; }

uint32_t port_read(uint16_t port, uint32_t len) {
  if (len == 1) return inb(port);
  if (len == 2) return inw(port);
  return inl(port);
}

void port_write(uint16_t port, uint32_t len, uint32_t value) {
  if (len == 1) {
    outb((uint8_t)value, port);
  } else if (len == 2) {
    outw((uint16_t)value, port);
  } else {
    outl(value, port);
  }
}

// The data port of mechanism 1 after the address is set: the byte lane
// follows the low register bits, a dword always starts at 0xCFC.
uint16_t mech1_port(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len) {
  outl(kEnable | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC), kConfigAddress);
  if (len == 1) return (uint16_t)(kConfigData + (reg & 3));
  if (len == 2) return (uint16_t)(kConfigData + (reg & 2));
  return kConfigData;
}

// Opens the mechanism 2 window on bus and function; the caller closes it.
uint16_t mech2_port(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg) {
  outb((uint8_t)(kWindowOpen | fn << 1), kConfigAddress);
  outb((uint8_t)bus, kForward);
  return (uint16_t)(kWindow | dev << 8 | reg);
}

void mech2_close() { outb(0, kConfigAddress); }

int32_t pci_probe_host() {
  uint32_t cls = 0;
  if (pci_conf_read(0, 0, 0, kRegClass, 2, &cls) != 0) return 0;
  return cls == kHostBridgeClass;
}

}  // namespace

extern "C" {

int32_t pci_mech;

int32_t pci_init() {
  pci_mech = kMech1;
  uint8_t saved_control = inb(kMechControl);
  outb(0x01, kMechControl);
  uint32_t saved_address = inl(kConfigAddress);
  outl(kEnable, kConfigAddress);
  if (inl(kConfigAddress) == kEnable && pci_probe_host()) {
    outl(saved_address, kConfigAddress);
    outb(saved_control, kMechControl);
    return 0;
  }
  outl(saved_address, kConfigAddress);

  pci_mech = kMech2;
  outb(0x00, kMechControl);
  outb(0x00, kConfigAddress);
  outb(0x00, kForward);
  if (inb(kConfigAddress) == 0 && inb(kForward) == 0 && pci_probe_host()) {
    outb(saved_control, kMechControl);
    return 0;
  }
  outb(saved_control, kMechControl);
  pci_mech = kNone;
  return -1;
}

int32_t pci_conf_read(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len,
                      uint32_t* value) {
  if (!value || !in_bounds(bus, dev, fn, reg)) return -1;
  if (pci_mech == kMech1) {
    if (!good_len(len)) return -1;
    *value = port_read(mech1_port(bus, dev, fn, reg, len), len);
    return 0;
  }
  if (pci_mech == kMech2 && dev < kMech2Devices) {
    uint16_t port = mech2_port(bus, dev, fn, reg);
    int32_t result = -1;
    if (good_len(len)) {
      *value = port_read(port, len);
      result = 0;
    }
    mech2_close();
    return result;
  }
  return -1;
}

int32_t pci_conf_write(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len,
                       uint32_t value) {
  if (!in_bounds(bus, dev, fn, reg)) return -1;
  if (pci_mech == kMech1) {
    if (!good_len(len)) return -1;
    port_write(mech1_port(bus, dev, fn, reg, len), len, value);
    return 0;
  }
  if (pci_mech == kMech2 && dev < kMech2Devices) {
    uint16_t port = mech2_port(bus, dev, fn, reg);
    int32_t result = -1;
    if (good_len(len)) {
      port_write(port, len, value);
      result = 0;
    }
    mech2_close();
    return result;
  }
  return -1;
}

}  // extern "C"
