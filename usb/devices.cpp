// Enumeration and the class drivers: every device is given a slot, an
// address and its configuration, then driven by what it is.
#include "usb/devices.h"

#include "console/keyboard.h"
#include "usb/boot_keys.h"
#include "usb/usb.h"
#include "usb/xhci.h"

// Brings devices into service and then runs them from a poll. usb_attach gets a slot from the
// controller, fills the table entry and runs enumerate, which ends in set_up_class. From then on
// usb_service handles finished interrupt reports and queues the next one, while storage is driven
// through usb_bulk. Hub work leads back into usb_attach and usb_detach, so an entry can change
// during a call that handles another one. One input context, one control buffer and one bulk
// buffer serve all slots, so each command or transfer must finish before the next is built.
UsbDevice usb_devs[kMaxSlots + 1];
const char* usb_note;

namespace {

constexpr uint32_t kXferMs = 500, kResetRecoveryMs = 10, kHubResetMs = 300;
// A route string has five nibbles: five tiers of hubs, ports 1 to 15.
constexpr uint32_t kMaxDepth = 5, kMaxHubPort = 15;
constexpr uint8_t kReqGetStatus = 0, kReqClearFeature = 1, kReqSetFeature = 3,
                  kReqGetDescriptor = 6, kReqSetConfig = 9, kReqSetIdle = 0x0A,
                  kReqSetProtocol = 0x0B;
constexpr uint8_t kToDevice = 0x00, kFromDevice = 0x80, kClassIface = 0x21, kClassOther = 0x23,
                  kClassFromDev = 0xA0, kClassFromOther = 0xA3, kToEndpoint = 0x02;
constexpr uint16_t kPortPowerFeature = 8, kPortResetFeature = 4, kCPortConnection = 16,
                   kCPortEnable = 17, kCPortReset = 20, kHaltFeature = 0;
// Port status fills the low 16 bits and the change flags the high 16, so the reset change, bit 4
// of its half, is bit 20 here.
constexpr uint32_t kHubConnected = 1, kHubEnabled = 2, kHubLowSpeed = 1u << 9,
                   kHubHighSpeed = 1u << 10, kHubResetChange = 1u << 20;

// Slot ids start at 1; slot 0 would give an address below the device blocks.
uint32_t block(uint32_t slot) { return xhci.area + kOffDevices + (slot - 1) * kDevBlock; }
uint8_t* ctl_buf() { return (uint8_t*)(xhci.area + kOffCtlBuf); }

// Clears whole words only: a remainder of bytes below four is left as it was.
void zero(uint32_t at, uint32_t bytes) {
  volatile uint32_t* p = (volatile uint32_t*)at;
  for (uint32_t i = 0; i < bytes / 4; i++) p[i] = 0;
}

void copy(void* to, const void* from, uint32_t n) {
  volatile uint8_t* d = (volatile uint8_t*)to;
  const volatile uint8_t* s = (const volatile uint8_t*)from;
  for (uint32_t i = 0; i < n; i++) d[i] = s[i];
}

// The input context: control, slot and endpoint contexts.
volatile uint32_t* input(uint32_t i) {
  return (volatile uint32_t*)(xhci.area + kOffInput + i * xhci.ctx);
}
volatile uint32_t* in_slot() { return input(1); }
// The control context is entry 0 and the slot context entry 1, so endpoint 0, with index 1, is
// found at entry 2.
volatile uint32_t* in_ep(uint32_t dci) { return input(dci + 1); }

// Control, slot and 31 endpoint contexts at the larger context size of 64 bytes; this also covers
// a controller that uses 32.
void input_clear() { zero(xhci.area + kOffInput, 33 * 64); }

// Each endpoint number has an OUT index and then an IN index: 0x02 gives 4, 0x81 gives 3.
uint32_t dci_of(uint8_t addr) { return (addr & 0x0F) * 2 + (addr & 0x80 ? 1 : 0); }

void ep_context(uint32_t dci, uint32_t type, uint16_t mps, uint32_t interval, const Ring& r) {
  volatile uint32_t* e = in_ep(dci);
  e[0] = interval << 16;
  e[1] = 3u << 1 | type << 3 | (uint32_t)mps << 16;  // three retries on errors
  // The ring must have been through ring_init by now. Its base is aligned, which leaves bit 0 free
  // for the cycle state the controller starts with.
  e[2] = r.base | r.cycle;
  e[3] = 0;
  e[4] = type == kEpCtlType ? 8 : mps;  // average TRB length
}

// The slot context of a device: where it hangs, how fast, how many
// contexts it uses.
void slot_context(const UsbDevice& d, uint32_t entries) {
  volatile uint32_t* s = in_slot();
  s[0] = d.route | (uint32_t)d.speed << 20 | entries << 27;
  s[1] = (uint32_t)d.root_port << 16;
  s[2] = 0;
  if (d.parent && usb_devs[d.parent].hub_speed_high && d.speed != kSpeedHigh &&
      d.speed != kSpeedSuper)
    s[2] = d.parent | (uint32_t)d.port << 8;
  // False during the address command, when neither the function nor the port count is known yet.
  // read_hub fills in the count before configure_endpoints builds this context again.
  if (d.found.fn == kFnHub && d.hub_ports) {
    s[0] = s[0] | 1u << 26;
    s[1] = s[1] | (uint32_t)d.hub_ports << 24;
  }
}

// The xHCI interval (2^n * 125 us) from an endpoint's bInterval.
uint32_t interval_of(uint8_t speed, uint8_t b) {
  // Here bInterval is already an exponent, counted from 1: 4 becomes 3, which is 8 * 125 us = 1
  // ms. A value out of range also gets 1 ms.
  if (speed == kSpeedHigh || speed == kSpeedSuper) return b >= 1 && b <= 16 ? b - 1u : 3u;
  // Low and full speed count in milliseconds, eight units each, rounded down to a power of two: 10
  // is 80 units, n climbs from 3 to 6 (64 units), and the device is polled every 8 ms. A zero
  // keeps n at 3.
  uint32_t n = 3;
  while (n < 10 && (1u << (n + 1)) <= b * 8u) n++;
  return n;
}

// Hands over the shared input context, so the caller must have built it completely before this
// call.
Completion slot_command(uint32_t type, uint32_t slot, uint32_t extra) {
  Trb t{xhci.area + kOffInput, 0, 0, trb_type(type) | trb_slot(slot) | extra};
  return xhci_command(t, 0);
}

// Puts an endpoint that stalled, failed or timed out back in service: its
// ring starts again after what was on it.
void recover(uint32_t slot, uint32_t dci, Ring& r, bool halted) {
  // The dequeue pointer may be moved only while the endpoint is not running. A halted one is taken
  // out of that state by a reset; after a timeout it may still be running and has to be stopped.
  Trb t{0, 0, 0, trb_type(halted ? kTrbResetEp : kTrbStopEp) | trb_slot(slot) | trb_ep(dci)};
  xhci_command(t, 0);
  Trb dq{ring_next(r) | r.cycle, 0, 0, trb_type(kTrbSetDequeue) | trb_slot(slot) | trb_ep(dci)};
  xhci_command(dq, 0);
}

// Turns a completion into a byte count or a negative status. The residue is what was not
// transferred: 18 asked with 10 left over gives 8. Code 0 stands for a wait that ran out. A slot
// no longer in use is left before any recovery command is sent for it.
int32_t finish(uint32_t slot, uint32_t dci, Ring& r, uint32_t len, Completion c) {
  if (!usb_devs[slot].used) return kUsbGone;
  if (c.code == kCcSuccess || c.code == kCcShort) {
    return (int32_t)(len - (c.residue < len ? c.residue : len));
  }
  recover(slot, dci, r, c.code != 0);
  if (c.code == 0) return kUsbTimeout;
  return c.code == kCcStall ? kUsbStall : kUsbError;
}

// Two bytes are just the length and type of a descriptor; callers that need more compare *got
// themselves. On failure *got may hold a negative status.
bool get_descriptor(uint32_t slot, uint16_t value, uint16_t len, uint8_t* to, int32_t* got) {
  *got = usb_ctl(slot, kFromDevice, kReqGetDescriptor, value, 0, len, to, kXferMs);
  return *got >= 2;
}

// Declared ahead because the calls form a loop: for a hub, set_up_class reaches usb_attach, which
// calls enumerate again for each child.
bool set_up_class(uint32_t slot);

// Address, descriptors, configuration: false where the device does not
// answer as it must or offers nothing the tester drives.
bool enumerate(uint32_t slot) {
  UsbDevice& d = usb_devs[slot];
  uint32_t b = block(slot);
  // Slots are reused, so what an earlier device left in the block has to go before the rings are
  // laid out in it.
  zero(b, kDevBlock);
  ring_init(d.ep0, b + kDevRing0, kDevTrbs);
  // The packet size has to be assumed until the descriptor tells it; 8 is the smallest a
  // full-speed device may use.
  d.mps0 = d.speed == kSpeedSuper ? 512 : d.speed == kSpeedHigh ? 64 : 8;
  input_clear();
  input(0)[1] = 3;  // add the slot and endpoint 0
  slot_context(d, 1);
  ep_context(1, kEpCtlType, d.mps0, 0, d.ep0);
  *(volatile uint32_t*)(xhci.area + kOffDcbaa + slot * 8) = b + kDevOutCtx;
  // The controller writes the device's context during this command, so the entry pointing to it
  // must already be in place.
  if (slot_command(kTrbAddress, slot, 0).code != kCcSuccess) {
    usb_note = "USB: a device took no address";
    return false;
  }
  uint8_t dev[18];
  int32_t got = 0;
  // Eight bytes are enough to reach the packet size in byte 7, and they fit in one packet of the
  // smallest size.
  if (!get_descriptor(slot, kDescDevice << 8, 8, dev, &got) || got < 8) {
    usb_note = "USB: a device sent no descriptor";
    return false;
  }
  // SuperSpeed gives the size as an exponent: 9 means 512. The range check below also catches
  // exponents that are too large.
  uint16_t mps = d.speed == kSpeedSuper ? (uint16_t)(1u << (dev[7] & 0xF)) : dev[7];
  if (mps < 8 || mps > 512) {
    usb_note = "USB: a device's packet size is bad";
    return false;
  }
  if (mps != d.mps0) {
    d.mps0 = mps;
    // Only endpoint 0 is flagged. This command takes just the packet size from its context, so the
    // ring base written there does not move the ring back.
    input_clear();
    input(0)[1] = 2;
    ep_context(1, kEpCtlType, mps, 0, d.ep0);
    if (slot_command(kTrbEvaluate, slot, 0).code != kCcSuccess) return false;
  }
  if (!get_descriptor(slot, kDescDevice << 8, 18, dev, &got) || got < 18 || dev[1] != kDescDevice) {
    usb_note = "USB: a device descriptor is bad";
    return false;
  }
  uint8_t head[9];
  if (!get_descriptor(slot, kDescConfig << 8, 9, head, &got) || got < 9) {
    usb_note = "USB: a configuration descriptor is bad";
    return false;
  }
  // The device's own total is held between the 9 header bytes and half the control buffer, the
  // most usb_ctl accepts.
  uint32_t total = (uint32_t)(head[2] | head[3] << 8);
  if (total > kCtlBufBytes / 2) total = kCtlBufBytes / 2;
  if (total < 9) total = 9;
  // The second half of the control buffer: the transfer copies out of the
  // first.
  uint8_t* whole = ctl_buf() + kCtlBufBytes / 2;
  if (!get_descriptor(slot, kDescConfig << 8, (uint16_t)total, whole, &got)) return false;
  // The parser is given the bytes that arrived, not the total the device claimed.
  if (!usb_parse_config(whole, (uint32_t)got, dev[4], &d.found)) {
    usb_note = "USB: a device the tester has no driver for";
    return false;
  }
  if (usb_ctl(slot, kToDevice, kReqSetConfig, d.found.config, 0, 0, nullptr, kXferMs) < 0) {
    usb_note = "USB: a device refused its configuration";
    return false;
  }
  return set_up_class(slot);
}

// Adds the function's endpoints to the slot.
bool configure_endpoints(uint32_t slot) {
  UsbDevice& d = usb_devs[slot];
  uint32_t b = block(slot);
  input_clear();
  const UsbEndpoint& in = d.found.in;
  d.dci_a = (uint8_t)dci_of(in.addr);
  ring_init(d.ring_a, b + kDevRingA, kDevTrbs);
  // Bit 0 adds the slot context as well, since its count of contexts changes. For storage with IN
  // 0x81 and OUT 0x02 the indices are 3 and 4, so add becomes 0x19 and last becomes 4.
  uint32_t add = 1u << d.dci_a | 1;
  uint32_t last = d.dci_a;
  if (d.found.fn == kFnMsd) {
    d.dci_b = (uint8_t)dci_of(d.found.out.addr);
    ring_init(d.ring_b, b + kDevRingB, kDevTrbs);
    add |= 1u << d.dci_b;
    if (d.dci_b > last) last = d.dci_b;
    ep_context(d.dci_a, kEpBulkIn, in.mps, 0, d.ring_a);
    ep_context(d.dci_b, kEpBulkOut, d.found.out.mps, 0, d.ring_b);
  } else {
    ep_context(d.dci_a, kEpIntIn, in.mps, interval_of(d.speed, in.interval), d.ring_a);
  }
  input(0)[1] = add;
  slot_context(d, last);
  return slot_command(kTrbConfigureEp, slot, 0).code == kCcSuccess;
}

// keyboard_report works out the received length from this same value, so the queued length must
// come from here too.
uint32_t int_len(const UsbDevice& d) {
  return d.found.in.mps < kIntBufBytes ? d.found.in.mps : kIntBufBytes;
}

void queue_interrupt(uint32_t slot) {
  UsbDevice& d = usb_devs[slot];
  uint32_t len = int_len(d);
  Trb t{block(slot) + kDevIntBuf, 0, len, trb_type(kTrbNormal) | kTrbIoc | kTrbIsp};
  ring_push(d.ring_a, t);
  // The flags are set before the doorbell, so that a completion recorded afterwards is not wiped
  // out.
  d.int_queued = 1;
  d.int_done = 0;
  xhci_ring(slot, d.dci_a);
}

// A short or failed answer leaves *status untouched, so the reset loop in hub_port_change keeps
// the last good value.
bool hub_port_status(uint32_t hub, uint32_t port, uint32_t* status) {
  uint8_t s[4];
  if (usb_ctl(hub, kClassFromOther, kReqGetStatus, 0, (uint16_t)port, 4, s, kXferMs) < 4)
    return false;
  *status = (uint32_t)(s[0] | s[1] << 8 | s[2] << 16 | s[3] << 24);
  return true;
}

void hub_clear(uint32_t hub, uint32_t port, uint16_t feature) {
  usb_ctl(hub, kClassOther, kReqClearFeature, feature, (uint16_t)port, 0, nullptr, kXferMs);
}

// A hub port that changed: a device that came is reset and enumerated, one
// that left is forgotten.
void hub_port_change(uint32_t hub, uint32_t port) {
  uint32_t st = 0;
  if (!hub_port_status(hub, port, &st)) return;
  // A hub goes on reporting a port until its change flags are cleared, whether or not there is
  // anything to do for it.
  hub_clear(hub, port, kCPortConnection);
  hub_clear(hub, port, kCPortEnable);
  uint32_t old = usb_device_on(hub, port);
  if (old && !(st & kHubConnected)) usb_detach(old);
  if (old || !(st & kHubConnected)) return;
  usb_ctl(hub, kClassOther, kReqSetFeature, kPortResetFeature, (uint16_t)port, 0, nullptr, kXferMs);
  uint64_t end = usb_ms() + kHubResetMs;
  // Polls for the end of the reset every 10 ms or so. Running out of time is not tested by itself:
  // the enabled bit in the last status read decides below.
  while (usb_ms() < end) {
    if (hub_port_status(hub, port, &st) && (st & kHubResetChange)) break;
    usb_delay(10);
  }
  hub_clear(hub, port, kCPortReset);
  if (!(st & kHubEnabled)) return;
  usb_delay(kResetRecoveryMs);
  uint8_t speed = st & kHubLowSpeed ? kSpeedLow : st & kHubHighSpeed ? kSpeedHigh : kSpeedFull;
  const UsbDevice& h = usb_devs[hub];
  // A device behind a hub keeps the root port of the whole chain; its place below that is told by
  // the parent and port.
  usb_attach(h.root_port, hub, port, speed);
}

// The hub's descriptor comes before its endpoints: the slot context that
// adds them says hub, with its ports.
bool read_hub(uint32_t slot, uint8_t* power_ms) {
  UsbDevice& d = usb_devs[slot];
  uint8_t desc[8];
  // The route has no nibble left for children of a hub at the greatest depth. Seven bytes are the
  // fixed part of the descriptor, including the power-on time in byte 5.
  if (d.depth >= kMaxDepth || d.speed == kSpeedSuper ||
      usb_ctl(slot, kClassFromDev, kReqGetDescriptor, kDescHub << 8, 0, 8, desc, kXferMs) < 7 ||
      desc[2] == 0) {
    usb_note = "USB: a hub the tester cannot drive";
    return false;
  }
  // A port number must fit in one nibble of the route string, hence the limit of 15.
  d.hub_ports = desc[2] > kMaxHubPort ? kMaxHubPort : desc[2];
  d.hub_speed_high = d.speed == kSpeedHigh;
  *power_ms = desc[5];
  return true;
}

void power_hub(uint32_t slot, uint8_t good_in) {
  UsbDevice& d = usb_devs[slot];
  // All ports are powered first so that one wait serves them all: a good_in of 50 gives 50 * 2 +
  // 20 = 120 ms.
  for (uint32_t p = 1; p <= d.hub_ports; p++) {
    usb_ctl(slot, kClassOther, kReqSetFeature, kPortPowerFeature, (uint16_t)p, 0, nullptr, kXferMs);
  }
  // bPwrOn2PwrGood counts 2 ms steps.
  usb_delay(good_in * 2u + 20);
  // No interrupt transfer is queued yet at this point, so devices already plugged in are found by
  // asking each port.
  for (uint32_t p = 1; p <= d.hub_ports; p++) hub_port_change(slot, p);
}

bool set_up_class(uint32_t slot) {
  UsbDevice& d = usb_devs[slot];
  uint8_t power_ms = 0;
  if (d.found.fn == kFnHub && !read_hub(slot, &power_ms)) return false;
  if (!configure_endpoints(slot)) {
    usb_note = "USB: a device's endpoints were refused";
    return false;
  }
  // usb_service, usb_bulk and the storage lookups pass over an entry until this is set, so it
  // follows the endpoints.
  d.ready = 1;
  if (d.found.fn == kFnHub) power_hub(slot, power_ms);
  if (d.found.fn == kFnKeyboard) {
    // The boot protocol's fixed eight-byte report, sent only on a change.
    usb_ctl(slot, kClassIface, kReqSetProtocol, 0, d.found.iface, 0, nullptr, kXferMs);
    usb_ctl(slot, kClassIface, kReqSetIdle, 0, d.found.iface, 0, nullptr, kXferMs);
    // No key counts as held at first, so a key already down shows up as a press in the first
    // report.
    for (uint8_t& b : d.report) b = 0;
    key_source_usb(true);
  }
  // Storage has no interrupt endpoint; its ring_a carries bulk IN. The entry is looked at again
  // because the hub work above may have changed the table.
  if (d.found.fn != kFnMsd && usb_devs[slot].used) queue_interrupt(slot);
  return true;
}

void keyboard_report(uint32_t slot) {
  UsbDevice& d = usb_devs[slot];
  uint8_t now[kBootReportBytes];
  copy(now, (const void*)(block(slot) + kDevIntBuf), kBootReportBytes);
  uint32_t len = int_len(d);
  uint32_t got = len - (d.int_residue < len ? d.int_residue : len);
  if (got < kBootReportBytes) return;
  uint32_t keys[kBootKeysMax];
  int32_t n = boot_report_keys(d.report, now, keys);
  // On a rollover report the old one is kept, so the next good report is compared with the last
  // known keys.
  if (n < 0) return;
  for (int32_t i = 0; i < n; i++) key_push(keys[i]);
  copy(d.report, now, kBootReportBytes);
}

void hub_report(uint32_t slot) {
  const UsbDevice& d = usb_devs[slot];
  const volatile uint8_t* bits = (const volatile uint8_t*)(block(slot) + kDevIntBuf);
  // Bit 0 stands for the hub itself, so port 1 is bit 1 and port 9 is bit 1 of the second byte.
  // The buffer is not queued again until this loop is done.
  for (uint32_t p = 1; p <= d.hub_ports; p++) {
    if (bits[p / 8] >> (p % 8) & 1) hub_port_change(slot, p);
  }
}

}  // namespace

int32_t usb_ctl(uint32_t slot, uint8_t type, uint8_t req, uint16_t value, uint16_t index,
                uint16_t len, void* buf, uint32_t ms) {
  if (slot == 0 || slot > kMaxSlots || !usb_devs[slot].used) return kUsbGone;
  if (len > kCtlBufBytes / 2) return kUsbError;
  UsbDevice& d = usb_devs[slot];
  bool in = type & 0x80;
  uint8_t* data = ctl_buf();
  if (!in && len) copy(data, buf, len);
  // The eight setup bytes travel inside the TRB itself. Asking for 8 bytes of the device
  // descriptor gives 0x01000680 and 0x00080000.
  uint32_t setup_lo = type | (uint32_t)req << 8 | (uint32_t)value << 16;
  uint32_t setup_hi = index | (uint32_t)len << 16;
  uint32_t trt = len == 0 ? 0 : in ? kSetupIn : kSetupOut;
  ring_push(d.ep0, Trb{setup_lo, setup_hi, 8, trb_type(kTrbSetup) | kTrbIdt | trt});
  // A short data stage reports itself (and what it lacked) at once.
  if (len)
    ring_push(d.ep0,
              Trb{(uint32_t)data, 0, len, trb_type(kTrbData) | kTrbIsp | (in ? kTrbDirIn : 0)});
  // The status stage goes the other way from the data, IN where there is none.
  uint32_t status_in = len == 0 || !in ? kTrbDirIn : 0;
  ring_push(d.ep0, Trb{0, 0, 0, trb_type(kTrbStatus) | kTrbIoc | status_in});
  mmio_open();
  xhci_ring(slot, 1);
  Completion c = xhci_wait_transfer(slot, 1, ms);
  mmio_close();
  // A short IN data stage ends with its own event; the status stage's follows.
  if (c.code == kCcShort) {
    // This event has to be taken here, or the next control transfer on the slot would mistake it
    // for its own. The first completion is kept because it holds the residue.
    Completion rest = xhci_wait_transfer(slot, 1, ms);
    (void)rest;
  }
  int32_t n = finish(slot, 1, d.ep0, len, c);
  if (n > 0 && in) copy(buf, data, (uint32_t)n);
  return n;
}

uint32_t usb_device_on(uint32_t parent, uint32_t port) {
  for (uint32_t s = 1; s <= kMaxSlots; s++) {
    const UsbDevice& d = usb_devs[s];
    if (d.used && d.parent == parent && d.port == port) return s;
  }
  return 0;
}

uint32_t usb_attach(uint32_t root_port, uint32_t parent, uint32_t port, uint8_t speed) {
  const UsbDevice* hub = parent ? &usb_devs[parent] : nullptr;
  uint32_t depth = hub ? hub->depth + 1u : 0;
  if (depth > kMaxDepth || (hub && port > kMaxHubPort)) return 0;
  Completion c = xhci_command(Trb{0, 0, 0, trb_type(kTrbEnableSlot)}, 0);
  if (c.code != kCcSuccess || c.slot == 0 || c.slot > kMaxSlots) {
    // A slot id beyond the table cannot be tracked, so it is given back to the controller.
    if (c.code == kCcSuccess && c.slot) {
      xhci_command(Trb{0, 0, 0, trb_type(kTrbDisableSlot) | trb_slot(c.slot)}, 0);
    }
    usb_note = "USB: no slot for a device";
    return 0;
  }
  UsbDevice& d = usb_devs[c.slot];
  d = UsbDevice{};
  // usb_ctl refuses a slot that is not in use, so this must be set before enumerate.
  d.used = 1;
  d.speed = speed;
  d.root_port = (uint8_t)root_port;
  d.parent = (uint8_t)parent;
  d.port = (uint8_t)port;
  d.depth = (uint8_t)depth;
  // Each tier adds a nibble above its hub's route: port 3 of a hub on the root port gives 0x3, and
  // port 2 of a hub there gives 0x23.
  d.route = hub ? hub->route | port << (4 * (depth - 1)) : 0;
  if (!enumerate(c.slot)) {
    usb_detach(c.slot);
    return 0;
  }
  return c.slot;
}

void usb_detach(uint32_t slot) {
  if (slot == 0 || slot > kMaxSlots || !usb_devs[slot].used) return;
  // Children go first, while their parent field still leads to this slot. Each call clears its own
  // entry, so the recursion ends.
  for (uint32_t s = 1; s <= kMaxSlots; s++) {
    if (usb_devs[s].used && usb_devs[s].parent == slot) usb_detach(s);
  }
  // Read before the entry is cleared; afterwards nothing tells that this was a keyboard.
  bool keyboard = usb_devs[slot].found.fn == kFnKeyboard && usb_devs[slot].ready;
  usb_devs[slot] = UsbDevice{};
  xhci_command(Trb{0, 0, 0, trb_type(kTrbDisableSlot) | trb_slot(slot)}, 0);
  *(volatile uint32_t*)(xhci.area + kOffDcbaa + slot * 8) = 0;
  if (keyboard) {
    // USB stays a key source as long as another keyboard that is ready remains.
    bool any = false;
    for (uint32_t s = 1; s <= kMaxSlots; s++) {
      any |= usb_devs[s].ready && usb_devs[s].found.fn == kFnKeyboard;
    }
    key_source_usb(any);
  }
}

void usb_service() {
  for (uint32_t s = 1; s <= kMaxSlots; s++) {
    UsbDevice& d = usb_devs[s];
    if (!d.ready || !d.int_done) continue;
    d.int_done = 0;
    // Cleared before the handlers run: a hub's report may free this slot and a new device may take
    // it, and int_queued then shows that its own transfer is already queued.
    d.int_queued = 0;
    if (d.int_code == kCcSuccess || d.int_code == kCcShort) {
      if (d.found.fn == kFnKeyboard) keyboard_report(s);
      if (d.found.fn == kFnHub) hub_report(s);
    } else {
      recover(s, d.dci_a, d.ring_a, true);
    }
    // A hub's report may have detached this very device.
    if (usb_devs[s].ready && !usb_devs[s].int_queued) queue_interrupt(s);
  }
}

// Moves the data in pieces through the shared buffer. A short piece ends the transfer with the
// count so far, while an error returns its status and drops that count. A length of zero returns 0
// without touching the device.
int usb_bulk(const UsbMsd& m, bool in, void* buf, uint32_t len, uint32_t timeout_ms) {
  uint32_t slot = m.slot;
  if (slot == 0 || slot > kMaxSlots) return kUsbGone;
  UsbDevice& d = usb_devs[slot];
  if (!d.ready || d.found.fn != kFnMsd) return kUsbGone;
  Ring& r = in ? d.ring_a : d.ring_b;
  uint32_t dci = in ? d.dci_a : d.dci_b;
  uint8_t* bounce = (uint8_t*)(xhci.area + kOffBulkBuf);
  uint8_t* user = (uint8_t*)buf;
  uint32_t done = 0;
  while (done < len) {
    uint32_t chunk = len - done < kBulkBufBytes ? len - done : kBulkBufBytes;
    if (!in) copy(bounce, user + done, chunk);
    // Interrupt on a short packet: an IN transfer the device ends early
    // completes at once with what it sent.
    ring_push(r, Trb{(uint32_t)bounce, 0, chunk, trb_type(kTrbNormal) | kTrbIoc | kTrbIsp});
    mmio_open();
    xhci_ring(slot, dci);
    Completion c = xhci_wait_transfer(slot, dci, timeout_ms);
    mmio_close();
    int32_t n = finish(slot, dci, r, chunk, c);
    if (n < 0) return n;
    if (in) copy(user + done, bounce, (uint32_t)n);
    done += (uint32_t)n;
    if ((uint32_t)n < chunk) break;
  }
  return (int)done;
}

int usb_clear_halt(const UsbMsd& m, bool in) {
  uint32_t slot = m.slot;
  if (slot == 0 || slot > kMaxSlots) return kUsbGone;
  UsbDevice& d = usb_devs[slot];
  if (!d.ready || d.found.fn != kFnMsd) return kUsbGone;
  // The controller's side first (its toggle back to DATA0 and its ring past
  // the failed transfer), then the device's.
  recover(slot, in ? d.dci_a : d.dci_b, in ? d.ring_a : d.ring_b, true);
  // The request names the endpoint by its full address, direction bit included, and travels over
  // endpoint 0, which a halted bulk endpoint does not block.
  uint8_t ep = in ? d.found.in.addr : d.found.out.addr;
  return usb_ctl(slot, kToEndpoint, kReqClearFeature, kHaltFeature, ep, 0, nullptr, kXferMs);
}

int usb_msd_count() {
  int n = 0;
  for (uint32_t s = 1; s <= kMaxSlots; s++)
    n += usb_devs[s].ready && usb_devs[s].found.fn == kFnMsd;
  return n;
}

// The index counts storage devices in slot order, not slots: with storage in slots 2 and 5, i = 1
// finds slot 5. It can shift when a device comes or goes. A negative i finds nothing.
bool usb_msd(int i, UsbMsd& out) {
  for (uint32_t s = 1; s <= kMaxSlots; s++) {
    const UsbDevice& d = usb_devs[s];
    if (!d.ready || d.found.fn != kFnMsd) continue;
    if (i-- == 0) {
      out = UsbMsd{(uint8_t)s,       d.found.iface,  d.found.in.addr,
                   d.found.out.addr, d.found.in.mps, d.found.out.mps};
      return true;
    }
  }
  return false;
}

int usb_control(uint8_t slot, const UsbSetup& s, void* buf, uint32_t timeout_ms) {
  // usb_ctl looks only at the slot table, so a controller that is not running has to be caught
  // here.
  if (!xhci.running) return kUsbGone;
  return usb_ctl(slot, s.type, s.request, s.value, s.index, s.length, buf, timeout_ms);
}
