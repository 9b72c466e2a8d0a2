// The USB stack's start and its poll: root ports, events, class work.
#include "usb/usb_start.h"

#include "console/screen.h"
#include "memmap/memmap.h"
#include "startup/boot_info.h"
#include "startup/image_symbols.h"
#include "startup/layout.h"
#include "usb/devices.h"
#include "usb/usb.h"
#include "usb/xhci.h"

namespace {

constexpr int32_t kPortRounds = 4;
constexpr uint32_t kPortResetMs = 200, kPowerMs = 20, kResetRecoveryMs = 10;
// The controller's block lies above the image's copies with room to spare.
constexpr uint32_t kAboveImagePage = 0x800;  // 8 MB

// Where the start names a controller or device the stack gave up on: the
// last row of the error area, below the start-up's other notes, until the
// first error clears the area.  Later notes are kept (usb_note) but not
// drawn: the area may hold error lines by then.
constexpr int32_t kNoteRow = 23, kNoteCol = 0;

// Set while a poll runs: an error line or an NMI's report in the middle of
// one polls the keys again.
int32_t polling;

uint32_t clear_changes(uint32_t port) {
  uint32_t sc = portsc(port);
  portsc_write(port, (sc & kPortKeep) | (sc & kPortChanges));
  return sc;
}

uint8_t speed_of(uint32_t sc) {
  uint32_t s = port_speed(sc);
  return s >= kSpeedFull && s <= kSpeedSuper ? (uint8_t)s : 0;
}

// A root port that may have a device: reset where it is not enabled (a
// USB 2 port; a USB 3 port enables itself as its link comes up) and the
// device enumerated.
void root_port_check(uint32_t port) {
  uint32_t sc = clear_changes(port);
  uint32_t old = usb_device_on(0, port);
  if (old && !(sc & kPortConnect)) usb_detach(old);
  if (old || !(sc & kPortConnect)) return;
  if (!(sc & kPortEnabled)) {
    portsc_write(port, (sc & kPortKeep) | kPortReset);
    uint64_t end = usb_ms() + kPortResetMs;
    while (!(portsc(port) & kPortResetChange) && usb_ms() < end) {
    }
    sc = clear_changes(port);
    if (!(sc & kPortEnabled)) return;
    usb_delay(kResetRecoveryMs);
  }
  uint8_t speed = speed_of(sc);
  if (speed) usb_attach(port, 0, port, speed);
}

void all_ports() {
  for (uint32_t p = 1; p <= xhci.ports; p++) {
    uint32_t sc = portsc(p);
    if (!(sc & kPortPower)) portsc_write(p, (sc & kPortKeep) | kPortPower);
  }
  usb_delay(kPowerMs);
  for (uint32_t p = 1; p <= xhci.ports; p++) root_port_check(p);
}

// Whether the controller wrote an event since the last look: a read of the
// block only, no register, so the poll costs nothing while nothing happens.
bool event_waiting() {
  const volatile Trb* t = (const volatile Trb*)event_dequeue(xhci.events);
  return (t->control & kTrbCycle) == xhci.events.cycle;
}

}  // namespace

void usb_event(const Trb& e) {
  uint32_t type = e.control >> 10 & 0x3F;
  if (type == kTrbPortEvent) {
    uint32_t port = e.param_lo >> 24;
    if (port >= 1 && port <= 32) xhci.port_events |= 1u << (port - 1);
  } else if (type == kTrbTransferEvent) {
    uint32_t slot = e.control >> 24, dci = e.control >> 16 & 0x1F;
    if (slot == 0 || slot > kMaxSlots) return;
    UsbDevice& d = usb_devs[slot];
    if (d.ready && d.int_queued && dci == d.dci_a && d.found.fn != kFnMsd) {
      d.int_done = 1;
      d.int_code = e.status >> 24;
      d.int_residue = e.status & 0xFFFFFF;
    }
  }
}

namespace {

// The highest place a copy of the image runs from: the running one, the low
// and the high copy the mover goes between.
uint32_t top_of_copies() {
  uint32_t top = image_start();
  uint32_t places[] = {low_run_addr(), run_places_chosen() ? boot_info.places.high : kHighRunAddr};
  for (uint32_t p : places) top = p > top ? p : top;
  return top;
}

const char* start_controller() {
  if (xhci.running) {
    mmio_open();
    all_ports();
    mmio_close();
    return usb_note;
  }
  if (!xhci_find()) return nullptr;
  uint32_t above = (top_of_copies() + image_size()) / 4096 + kAboveImagePage;
  uint32_t area = keep_dma(kAreaPages, kAreaAlignPages, above, kAreaBelowPage);
  if (!area) return "USB: no memory for the controller";
  const char* note = nullptr;
  if (!xhci_start(area, &note)) return note;
  mmio_open();
  all_ports();
  mmio_close();
  return usb_note;
}

}  // namespace

const char* usb_start() {
  const char* note = start_controller();
  if (note) cprint(kNoteRow, kNoteCol, note);
  return note;
}

void usb_poll() {
  if (!xhci.running || polling || (!event_waiting() && !xhci.port_events)) return;
  polling = 1;
  mmio_open();
  xhci_drain();
  // A port's own reset reports itself again; a few rounds settle that, and
  // a port that keeps changing is looked at again at the next poll.
  for (int32_t round = 0; round < kPortRounds && xhci.port_events; round++) {
    uint32_t bits = xhci.port_events;
    xhci.port_events = 0;
    for (uint32_t p = 1; p <= xhci.ports && p <= 32; p++) {
      if (bits >> (p - 1) & 1) root_port_check(p);
    }
  }
  usb_service();
  mmio_close();
  polling = 0;
}
