// The two points where code below the run's control hands the processor to
// the operator: a look at the keys, and the wait while the error area is
// locked.  What happens there is control's (control/run_keys.cpp): it fills
// in `run_hooks` at every entry to the image, before anything may call them.
// A pointer stored at run time is not one of the image's relocations, so a
// copy of the image must never use the one its previous copy stored.
#pragma once

#include <stdint.h>

extern "C" {
struct RunHooks {
  void (*poll)();  // one look at the keys, acting on a key found
  void (*hold)();  // returns once the error area may scroll
  void (*keys)();  // polls the key sources above the console (USB) into key_push
};
extern RunHooks run_hooks;

// Polls the keys once and acts on a key: the one run-time input point.
// Before control has filled in the hooks it does nothing, nor on any
// processor but the first, which alone runs the menu.
void check_input();
// The calling processor's number, 0 the boot processor (startup/cpus.h).
int32_t cpu_now();
// Returns once the error area may scroll: at once unless it is locked.
void hold_scroll();
}
