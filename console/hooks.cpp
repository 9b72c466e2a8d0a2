// The operator's hooks: calls from below into what the run's control put
// there.
#include "console/hooks.h"

#include "hw/hw.h"
#include "startup/cpus.h"

extern "C" {
RunHooks run_hooks;
bool keys_off;
}

int32_t cpu_now() { return cpu_self(); }

void check_input() {
  if (run_hooks.poll && cpu_now() == 0) run_hooks.poll();
}

void hold_scroll() {
  if (run_hooks.hold) run_hooks.hold();
}

void wait_for_operator() {
  if (run_hooks.wait && cpu_now() == 0) run_hooks.wait();
  for (;;) cpu_relax();
}
