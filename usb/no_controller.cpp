// Without a host controller driver in the image there is no USB device: the
// report's writer then finds no disk.  Weak, so that the controller code's
// own definitions take their place.
#include "usb/usb.h"

__attribute__((weak)) void usb_poll() {}
__attribute__((weak)) int usb_msd_count() { return 0; }
__attribute__((weak)) bool usb_msd(int, UsbMsd&) { return false; }
__attribute__((weak)) int usb_bulk(const UsbMsd&, bool, void*, uint32_t, uint32_t) {
  return kUsbGone;
}
__attribute__((weak)) int usb_control(uint8_t, const UsbSetup&, void*, uint32_t) {
  return kUsbGone;
}
__attribute__((weak)) int usb_clear_halt(const UsbMsd&, bool) { return kUsbGone; }
