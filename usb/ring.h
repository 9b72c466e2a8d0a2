// The controller's rings in memory: a transfer or command ring the driver
// fills and the controller reads, and the event ring the controller fills
// and the driver reads.  Who owns an entry is told by its cycle bit.
#pragma once

#include <stdint.h>

#include "usb/xhci_regs.h"

// A producer ring of `size` TRBs at physical `base`, the last a link back
// to the first.
struct Ring {
  uint32_t base;
  uint16_t size;
  uint16_t idx;   // next entry to write
  uint8_t cycle;  // the cycle bit the controller expects next
};

// The event ring's consumer side.
struct EventRing {
  uint32_t base;
  uint16_t size;
  uint16_t idx;
  uint8_t cycle;
};

// Clears the ring and puts the link at its end; the controller starts with
// cycle 1.
void ring_init(Ring& r, uint32_t base, uint16_t size);
// Writes one TRB with the ring's cycle bit, the control word last, and
// steps over the link (handing it over) where the ring wraps.  Returns the
// physical address of the TRB written.
uint32_t ring_push(Ring& r, const Trb& t);
// Where the next TRB will go: the dequeue pointer to give the controller
// when it must skip what is on the ring.
inline uint32_t ring_next(const Ring& r) { return r.base + r.idx * (uint32_t)sizeof(Trb); }

void event_init(EventRing& e, uint32_t base, uint16_t size);
// Copies the next event into *out and steps past it; false when the
// controller has not written one.
bool event_next(EventRing& e, Trb* out);
inline uint32_t event_dequeue(const EventRing& e) { return e.base + e.idx * (uint32_t)sizeof(Trb); }
