// Ring and event ring handling over the controller's memory.
#include "usb/ring.h"

#include "hw/hw.h"

namespace {

volatile Trb* at(uint32_t base, uint32_t i) { return (volatile Trb*)base + i; }

// Zeroed control words carry cycle 0, so with the rings starting at cycle 1 no entry counts as
// written yet.
void clear(uint32_t base, uint16_t size) {
  for (uint32_t i = 0; i < size; i++) {
    volatile Trb* t = at(base, i);
    t->param_lo = 0;
    t->param_hi = 0;
    t->status = 0;
    t->control = 0;
  }
}

}  // namespace

void ring_init(Ring& r, uint32_t base, uint16_t size) {
  clear(base, size);
  r = Ring{base, size, 0, 1};
  // The link's control word stays zero here; ring_push fills it in on reaching the end of each
  // lap.
  volatile Trb* link = at(base, size - 1u);
  link->param_lo = base;
  link->param_hi = 0;
}

uint32_t ring_push(Ring& r, const Trb& t) {
  volatile Trb* e = at(r.base, r.idx);
  e->param_lo = t.param_lo;
  e->param_hi = t.param_hi;
  e->status = t.status;
  // The controller may read the entry the moment its cycle bit matches:
  // the other words go first.
  cpu_relax();
  e->control = (t.control & ~kTrbCycle) | r.cycle;
  uint32_t written = r.base + r.idx * (uint32_t)sizeof(Trb);
  // With size 4, the third push fills entry 2, hands over the link in entry 3 with the old cycle,
  // then restarts at entry 0 with the cycle flipped.
  if (++r.idx == r.size - 1u) {
    volatile Trb* link = at(r.base, r.idx);
    link->control = trb_type(kTrbLink) | kTrbToggle | r.cycle;
    r.idx = 0;
    r.cycle ^= 1;
  }
  return written;
}

void event_init(EventRing& e, uint32_t base, uint16_t size) {
  clear(base, size);
  e = EventRing{base, size, 0, 1};
}

bool event_next(EventRing& e, Trb* out) {
  volatile Trb* t = at(e.base, e.idx);
  // Read once and before the other words, which count only after the cycle bit matches.
  uint32_t control = t->control;
  if ((control & kTrbCycle) != e.cycle) return false;
  cpu_relax();
  *out = Trb{t->param_lo, t->param_hi, t->status, control};
  // No link here: events fill all `size` entries, so the wrap comes one entry later than in
  // ring_push.
  if (++e.idx == e.size) {
    e.idx = 0;
    e.cycle ^= 1;
  }
  return true;
}
