// The xHCI controller: found, taken over, reset, set up and run by polling.
#include "usb/xhci.h"

#include "chipset/pci.h"
#include "hw/hw.h"
#include "state/variables.h"

Xhci xhci;

namespace {

// Time limits, from the controller's own worst cases with room to spare.
constexpr uint32_t kHandoffMs = 1000, kHaltMs = 100, kResetMs = 1000, kCommandMs = 500;

uint32_t pci_bus, pci_dev, pci_fn;

// Intel's chipsets of the years when a board carried both an EHCI and an
// xHCI controller on the same connectors switch each USB 2 pin pair to one
// of them, and a firmware may leave them on EHCI, which the tester does not
// drive: the pairs the firmware allows (the mask registers) go to the xHCI
// controller, and the USB 3 lines are switched on where allowed.
constexpr uint16_t kIntelVendor = 0x8086;
constexpr uint16_t kSwitchedPorts[] = {0x1E31, 0x8C31, 0x9C31, 0x8CB1, 0x9CB1, 0x8D31};
constexpr uint32_t kUsb2Route = 0xD0, kUsb2RouteMask = 0xD4, kUsb3Enable = 0xD8,
                   kUsb3EnableMask = 0xDC;

uint32_t cfg(uint32_t reg, uint32_t len) {
  uint32_t value = 0;
  pci_conf_read(pci_bus, pci_dev, pci_fn, reg, len, &value);
  return value;
}

uint32_t op_read(uint32_t off) { return mmio_read(xhci.op + off); }
void op_write(uint32_t off, uint32_t value) { mmio_write(xhci.op + off, value); }

// Waits for (register & mask) == want; false on the time limit.
bool wait_op(uint32_t off, uint32_t mask, uint32_t want, uint32_t ms) {
  uint64_t end = usb_ms() + ms;
  while ((op_read(off) & mask) != want) {
    if (usb_ms() > end) return false;
  }
  return true;
}

// The firmware's hold on the controller: asked for, waited for, and its
// SMIs switched off either way, since a firmware that does not let go would
// otherwise keep writing the controller's registers behind our back.
void take_from_firmware() {
  uint32_t off = (mmio_read(kHccParams1) >> 16) * 4;
  for (int32_t guard = 0; off && guard < 64; guard++) {
    uint32_t cap = mmio_read(off);
    if ((cap & 0xFF) == kExtLegacy) {
      mmio_write(off, cap | kLegOsOwned);
      uint64_t end = usb_ms() + kHandoffMs;
      while ((mmio_read(off) & kLegBiosOwned) && usb_ms() < end) {
      }
      uint32_t ctl = mmio_read(off + 4);
      mmio_write(off + 4, (ctl & ~kLegSmiEnables) | kLegSmiEvents);
      return;
    }
    uint32_t next = cap >> 8 & 0xFF;
    if (!next) return;
    off += next * 4;
    if (off >= 0x10000) return;  // beyond the registers' 64 KB: damage
  }
}

void write64(uint32_t off, uint32_t lo) {
  op_write(off, lo);
  op_write(off + 4, 0);
}

// Everything but the register window's tables, which may be in use.
void clear_area(uint32_t area) {
  volatile uint32_t* p = (volatile uint32_t*)area;
  for (uint32_t i = 0; i < kOffScratch / 4; i++) {
    if (i * 4 - kOffWindow >= kWindowBytes) p[i] = 0;
  }
}

bool set_up_scratchpads(uint32_t area, const char** note) {
  uint32_t p2 = mmio_read(kHcsParams2);
  xhci.scratch = (p2 >> 27 & 0x1F) | (p2 >> 16 & 0x3E0);
  if (xhci.scratch > kScratchMax) {
    *note = "USB: controller asks too much memory";
    return false;
  }
  if (xhci.scratch && !(op_read(kPageSize) & 1)) {
    *note = "USB: controller without 4 KB pages";
    return false;
  }
  volatile uint32_t* array = (volatile uint32_t*)(area + kOffScratchArray);
  for (uint32_t i = 0; i < xhci.scratch; i++) {
    uint32_t page = area + kOffScratch + i * 4096;
    volatile uint32_t* w = (volatile uint32_t*)page;
    for (uint32_t k = 0; k < 1024; k++) w[k] = 0;
    array[2 * i] = page;
    array[2 * i + 1] = 0;
  }
  if (xhci.scratch) *(volatile uint32_t*)(area + kOffDcbaa) = area + kOffScratchArray;
  return true;
}

void set_up_rings(uint32_t area) {
  ring_init(xhci.cmd, area + kOffCmdRing, kCmdTrbs);
  event_init(xhci.events, area + kOffEventRing, kEventTrbs);
  volatile uint32_t* erst = (volatile uint32_t*)(area + kOffErst);
  erst[0] = area + kOffEventRing;
  erst[1] = 0;
  erst[2] = kEventTrbs;
  erst[3] = 0;
  write64(kCrcr, (area + kOffCmdRing) | 1);
  uint32_t ir = xhci.rt + kIr0;
  mmio_write(ir + kErstSz, 1);
  mmio_write(ir + kErdp, area + kOffEventRing);
  mmio_write(ir + kErdp + 4, 0);
  mmio_write(ir + kErstBa, area + kOffErst);
  mmio_write(ir + kErstBa + 4, 0);
}

bool reset_controller(const char** note) {
  op_write(kUsbCmd, op_read(kUsbCmd) & ~kCmdRun);
  if (!wait_op(kUsbSts, kStsHalted, kStsHalted, kHaltMs)) {
    *note = "USB: controller does not halt";
    return false;
  }
  op_write(kUsbCmd, kCmdReset);
  if (!wait_op(kUsbCmd, kCmdReset, 0, kResetMs) || !wait_op(kUsbSts, kStsNotReady, 0, kResetMs)) {
    *note = "USB: controller does not reset";
    return false;
  }
  return true;
}

void update_dequeue() {
  mmio_write(xhci.rt + kIr0 + kErdp, event_dequeue(xhci.events) | kErdpBusy);
  mmio_write(xhci.rt + kIr0 + kErdp + 4, 0);
}

}  // namespace

uint64_t usb_ms() {
  if (!v->has_tsc || !v->clocks_per_ms) return 0;
  return rdtsc() / v->clocks_per_ms;
}

void usb_delay(uint32_t ms) {
  uint64_t end = usb_ms() + ms;
  while (usb_ms() < end) cpu_relax();
}

bool xhci_find() {
  if (!v->has_tsc || !v->clocks_per_ms) return false;
  for (uint32_t bus = 0; bus < 256; bus++) {
    for (uint32_t dev = 0; dev < 32; dev++) {
      for (uint32_t fn = 0; fn < 8; fn++) {
        uint32_t id = 0;
        if (pci_conf_read(bus, dev, fn, 0, 4, &id) != 0) return false;
        if ((id & 0xFFFF) == 0xFFFF) {
          if (fn == 0) break;
          continue;
        }
        pci_bus = bus, pci_dev = dev, pci_fn = fn;
        if (cfg(kPciClassReg, 4) >> 8 == kXhciClass) {
          uint32_t lo = cfg(kPciBar0, 4);
          uint64_t bar = lo & ~0xFu;
          if ((lo & 6) == 4) bar |= (uint64_t)cfg(kPciBar0 + 4, 4) << 32;
          // An unassigned BAR, or one in I/O space, cannot be driven, nor
          // one above 4 GB without PAE to reach it.
          bool reachable = bar + 0x10000 <= (1ull << 32) || v->has_pae;
          if (bar && !(lo & 1) && reachable) {
            xhci.bar = bar;
            return true;
          }
        }
        if (fn == 0 && !(cfg(kPciHeader, 1) & 0x80)) break;
      }
    }
  }
  return false;
}

namespace {

void route_ports_here() {
  uint32_t id = cfg(0, 4);
  if ((id & 0xFFFF) != kIntelVendor) return;
  for (uint16_t device : kSwitchedPorts) {
    if (id >> 16 != device) continue;
    pci_conf_write(pci_bus, pci_dev, pci_fn, kUsb3Enable, 4, cfg(kUsb3EnableMask, 4));
    pci_conf_write(pci_bus, pci_dev, pci_fn, kUsb2Route, 4, cfg(kUsb2RouteMask, 4));
  }
}

}  // namespace

bool xhci_start(uint32_t area, const char** note) {
  xhci.area = area;
  route_ports_here();
  uint32_t cmd = cfg(kPciCommand, 2);
  pci_conf_write(pci_bus, pci_dev, pci_fn, kPciCommand, 2, cmd | kPciMemSpace | kPciBusMaster);
  mmio_open();
  bool ok = false;
  uint32_t caplen = mmio_read(kCapLength) & 0xFF;
  uint32_t p1 = mmio_read(kHcsParams1);
  xhci.op = caplen;
  xhci.rt = mmio_read(kRtsOff) & ~0x1Fu;
  xhci.db = mmio_read(kDbOff) & ~0x3u;
  xhci.ports = p1 >> 24;
  xhci.slots = (p1 & 0xFF) < kMaxSlots ? (p1 & 0xFF) : kMaxSlots;
  xhci.ctx = mmio_read(kHccParams1) & kHccCsz ? 64 : 32;
  if (caplen < 0x20 || xhci.rt >= 0x10000 || xhci.db >= 0x10000 || !xhci.slots || !xhci.ports) {
    *note = "USB: controller registers make no sense";
  } else {
    take_from_firmware();
    if (reset_controller(note)) {
      clear_area(area);
      if (set_up_scratchpads(area, note)) {
        op_write(kConfig, xhci.slots);
        write64(kDcbaap, area + kOffDcbaa);
        set_up_rings(area);
        op_write(kUsbCmd, kCmdRun);
        ok = wait_op(kUsbSts, kStsHalted, 0, kHaltMs);
        if (!ok) *note = "USB: controller does not run";
      }
    }
  }
  xhci.running = ok;
  mmio_close();
  // A controller given up on must not go on writing memory, which may be
  // memory under test by now.
  if (!ok) pci_conf_write(pci_bus, pci_dev, pci_fn, kPciCommand, 2, cmd & ~kPciBusMaster);
  return ok;
}

uint32_t portsc(uint32_t port) { return op_read(kPortBase + (port - 1) * kPortStride); }

void portsc_write(uint32_t port, uint32_t value) {
  op_write(kPortBase + (port - 1) * kPortStride, value);
}

void xhci_ring(uint32_t slot, uint32_t dci) { mmio_write(xhci.db + slot * 4, dci); }

void xhci_drain() {
  Trb e;
  bool any = false;
  // At most a ring's worth a look: a controller that keeps writing cannot
  // hold the tests here.
  for (uint32_t n = 0; n < kEventTrbs && event_next(xhci.events, &e); n++) {
    usb_event(e);
    any = true;
  }
  if (any) update_dequeue();
}

Completion xhci_command(const Trb& t, uint32_t ms) {
  if (!xhci.running) return Completion{0, 0, 0};
  mmio_open();
  uint32_t at = ring_push(xhci.cmd, t);
  xhci_ring(0, 0);
  uint64_t end = usb_ms() + (ms ? ms : kCommandMs);
  Completion c{0, 0, 0};
  Trb e;
  while (usb_ms() <= end) {
    if (!event_next(xhci.events, &e)) continue;
    update_dequeue();
    if ((e.control >> 10 & 0x3F) == kTrbCommandEvent && e.param_lo == at) {
      c = Completion{e.status >> 24, e.control >> 24, 0};
      break;
    }
    usb_event(e);
  }
  mmio_close();
  return c;
}

Completion xhci_wait_transfer(uint32_t slot, uint32_t dci, uint32_t ms) {
  mmio_open();
  uint64_t end = usb_ms() + ms;
  Completion c{0, 0, 0};
  Trb e;
  while (usb_ms() <= end) {
    if (!event_next(xhci.events, &e)) continue;
    update_dequeue();
    if ((e.control >> 10 & 0x3F) == kTrbTransferEvent && e.control >> 24 == slot &&
        (e.control >> 16 & 0x1F) == dci) {
      c = Completion{e.status >> 24, slot, e.status & 0xFFFFFF};
      break;
    }
    usb_event(e);
  }
  mmio_close();
  return c;
}
