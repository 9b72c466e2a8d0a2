// The errors the memory controller's ECC logged, reported like memory
// errors.
#include "chipset/controller.h"
#include "errors/error.h"
#include "errors/error_lock.h"

void poll_errors() {
  // One processor at a time reads and clears the controller's log; the
  // reports then take the lock each for itself.
  EccEvents events;
  {
    ErrorHold hold;
    events = poll_ecc();
  }
  for (int32_t i = 0; i < events.count; i++) {
    const EccEvent& e = events.event[i];
    print_ecc_err(e.page, e.offset, e.corrected, e.syndrome, e.channel);
  }
}
