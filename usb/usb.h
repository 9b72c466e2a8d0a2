// usb/usb.h: what the USB host controller code offers its class drivers.
#pragma once
#include <stdint.h>

// A control request's setup stage, as on the wire.
struct UsbSetup {
    uint8_t type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// A bulk-only mass-storage interface found during enumeration.
struct UsbMsd {
    uint8_t slot;     // the controller's device slot
    uint8_t iface;    // interface number
    uint8_t ep_in;    // endpoint addresses (bit 7 set for IN)
    uint8_t ep_out;
    uint16_t mps_in;  // max packet sizes
    uint16_t mps_out;
};

enum UsbStatus : int {
    kUsbStall = -1,    // the endpoint answered STALL
    kUsbError = -2,    // transaction, babble or any other completion error
    kUsbTimeout = -3,  // no completion within the time-out
    kUsbGone = -4,     // the device is no longer attached
};

// Polls the controllers: port changes, hub changes, keyboard reports.
void usb_poll();
// Mass-storage interfaces seen so far (attached and configured).
int usb_msd_count();
bool usb_msd(int i, UsbMsd& out);
// Transfers; buf may be anywhere in the image (the controller code copies
// through buffers of its own that lie outside memory under test).
// Return the bytes transferred (>= 0) or a UsbStatus.
int usb_bulk(const UsbMsd& d, bool in, void* buf, uint32_t len, uint32_t timeout_ms);
int usb_control(uint8_t slot, const UsbSetup& s, void* buf, uint32_t timeout_ms);
int usb_clear_halt(const UsbMsd& d, bool in);
