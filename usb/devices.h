// The devices behind the controller: enumeration on a root or hub port,
// the table by slot, control and bulk transfers, and the class drivers'
// work (hubs, boot keyboards, mass storage) done from the poll.
#pragma once

#include <stdint.h>

#include "usb/descriptors.h"
#include "usb/ring.h"
#include "usb/xhci.h"

struct UsbDevice {
  uint8_t used;
  uint8_t ready;  // configured and its class set up
  uint8_t speed;
  uint8_t root_port;
  uint8_t parent;  // the hub's slot, 0 on a root port
  uint8_t port;    // the port on that hub (or the root port)
  uint8_t depth;   // hubs between it and the root port
  uint8_t hub_ports;
  uint8_t hub_speed_high;  // a high-speed hub: its full- and low-speed children go through its TT
  uint32_t route;
  uint16_t mps0;
  UsbFound found;
  Ring ep0, ring_a, ring_b;
  uint8_t dci_a, dci_b;
  uint8_t int_queued, int_done;  // the interrupt IN transfer on ring_a
  uint32_t int_code, int_residue;
  uint8_t report[8];
};

extern UsbDevice usb_devs[kMaxSlots + 1];  // by slot id, 0 unused

// Tries the device that answers on a port just reset; its slot, or 0 with a
// note where it is skipped.
uint32_t usb_attach(uint32_t root_port, uint32_t parent, uint32_t port, uint8_t speed);
// Forgets a device and everything behind it, and frees its slot.
void usb_detach(uint32_t slot);
// The slot of the device on (parent, port), 0 when none is there.
uint32_t usb_device_on(uint32_t parent, uint32_t port);
// Class work for reports that came in: key codes, hub port changes.
void usb_service();
// A device control transfer through the block's buffer: bytes or a UsbStatus.
int32_t usb_ctl(uint32_t slot, uint8_t type, uint8_t req, uint16_t value, uint16_t index,
                uint16_t len, void* buf, uint32_t ms);
// Why the last device was skipped, or 0.
extern const char* usb_note;
