// The points where code below the run's control hands the processor to the
// operator: a look at the keys, the wait while the error area is locked, and
// the wait of a processor that has nothing left to run.  What happens there
// is control's (control/run_keys.cpp): it fills in `run_hooks` at every
// entry to the image, before anything may call them.  A look at the keys
// only records what they ask and stops the running test: the callers may
// hold the screen's lock, so the menu and a restart wait for the sequencer,
// which carries them out once the test has returned.
// A pointer stored at run time is not one of the image's relocations, so a
// copy of the image must never use the one its previous copy stored.
#pragma once

#include <stdint.h>

extern "C" {
struct RunHooks {
  void (*poll)();  // one look at the keys, recording what a key asks
  void (*hold)();  // returns once the error area may scroll
  void (*wait)();  // never returns: the keys and what they ask, with no test left
  void (*keys)();  // polls the key sources above the console (USB) into key_push
};
extern RunHooks run_hooks;
// nokeys: neither the keyboard nor the serial line acts (what arrives is
// read and dropped), and the result code's screen stays for good.  Set
// once per boot from the options.
extern bool keys_off;

// Polls the keys once and records what a key asks: the one run-time input
// point.
// Before control has filled in the hooks it does nothing, nor on any
// processor but the first, which alone runs the menu.
void check_input();
// The calling processor's number, 0 the boot processor (startup/cpus.h).
int32_t cpu_now();
// Returns once the error area may scroll: at once unless it is locked.
void hold_scroll();
// Hands the first processor to the operator for good, with no lock held
// and no test to return to (the exception screen, the halt after the last
// pass): the keys, the menu and a restart from it.  Any other processor
// stops here.
[[noreturn]] void wait_for_operator();
}
