// PCI configuration space access through mechanism 1 or 2.
#pragma once

#include <stdint.h>

extern "C" {
extern int32_t pci_mech;

// Run this before any access: while pci_mech is 0, reads and writes return -1.
int32_t pci_init();
// On failure returns -1 and leaves *value untouched.
int32_t pci_conf_read(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len,
                      uint32_t* value);
int32_t pci_conf_write(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t reg, uint32_t len,
                       uint32_t value);
}
