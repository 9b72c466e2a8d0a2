// The run's mutable state and its one reset.
#include "state/run_state.h"

extern "C" {
// In the zero-initialised area, right after the stack and last_load_base:
// every load of the image starts it with firsttime 0.
__attribute__((section(".bss.run"))) RunState run;
CpuChoice cpu_choice;
// Runs for ever and halts at the end, with no exit port: as without options.
StopPlan stop_plan = {0, 0, 0xFFFFFFFF};
}

void run_reset() {
  run = RunState{};
  v->cur_test = 0;
  v->pass_count = 0;
  v->err_line = 0;
  // A bit fade test stopped here begins again with its fill, and the new
  // pass has tested nothing yet.
  v->fade_stage = 0;
  v->fade_waited = 0;
  v->fade_filled = 0;
  v->pass_units_tested = 0;
  v->pass_partial = 0;
}

void raise_bail() {
  run.test.bail++;
  for (TestContext& t : run.cpu_test) t.bail++;
}
