// The errors the memory controller's ECC and the processor's machine-check
// banks logged, reported like memory errors.
#include "chipset/controller.h"
#include "chipset/mca.h"
#include "errors/error.h"
#include "errors/error_lock.h"

namespace {

// The most errors one poll takes from the banks; the rest wait for the next.
constexpr int32_t kMcaPerPoll = 8;

}  // namespace

void poll_errors() {
  // One processor at a time reads and clears the logs; the reports then
  // take the lock each for itself.
  EccEvents events;
  McaEvent mca[kMcaPerPoll];
  int32_t n;
  {
    ErrorHold hold;
    events = poll_ecc();
    n = poll_mca(mca, kMcaPerPoll);
  }
  for (int32_t i = 0; i < events.count; i++) {
    const EccEvent& e = events.event[i];
    print_ecc_err(e.page, e.offset, e.corrected, e.syndrome, e.channel);
  }
  for (int32_t i = 0; i < n; i++) print_mca_err(mca[i].ecc, mca[i].placed);
}
