// The errors the memory controller's ECC and the processor's machine-check
// banks logged, reported like memory errors.
#include "chipset/controller.h"
#include "chipset/mca.h"
#include "console/screen.h"
#include "console/screen_lock.h"
#include "errors/error.h"
#include "state/variables.h"

namespace {

// The error mode that shows no lines, only the counts.
constexpr int32_t kModeCounts = 2;
// Where the ECC line names its source: "ECC" for the chipset's log.
constexpr int32_t kSourceCol = 68;

// The most errors one poll takes from the banks; the rest wait for the next.
constexpr int32_t kMcaPerPoll = 8;

}  // namespace

void poll_errors() {
  EccEvents events = poll_ecc();
  for (int32_t i = 0; i < events.count; i++) {
    const EccEvent& e = events.event[i];
    print_ecc_err(e.page, e.offset, e.corrected, e.syndrome, e.channel);
  }
  McaEvent mca[kMcaPerPoll];
  int32_t n = poll_mca(mca, kMcaPerPoll);
  for (int32_t i = 0; i < n; i++) {
    const EccEvent& e = mca[i].ecc;
    // The line and its source under one hold: no other line comes between.
    ScreenHold hold;
    if (mca[i].placed) {
      print_ecc_err(e.page, e.offset, e.corrected, e.syndrome, e.channel);
    } else {
      print_ecc_unplaced(e.corrected, e.syndrome, e.channel);
    }
    if (v->err_mode != kModeCounts) cprint(v->err_line, kSourceCol, "MCA");
  }
}
