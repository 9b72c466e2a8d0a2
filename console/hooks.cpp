// The operator's hooks: calls from below into what the run's control put
// there.
#include "console/hooks.h"

extern "C" {
RunHooks run_hooks;
}

void check_input() {
  if (run_hooks.poll) run_hooks.poll();
}

void hold_scroll() {
  if (run_hooks.hold) run_hooks.hold();
}
