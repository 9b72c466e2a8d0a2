// The operator's keys while the tests run, and what the menu's outcome asks
// of the run.
#pragma once

#include <stdint.h>

extern "C" {
// Fills in console's hooks (console/hooks.h) with this copy's handlers.
// Called at every entry to the image: the hooks are stored at run time and
// so are not relocated when the image moves.
void install_run_keys();
// Opens the configuration menu and acts on what the operator chose there.
// The sequencer's, and the waits' with no test left: never from a key poll.
void open_menu();
}

// What a key asked of the run that a key poll cannot do where it stands
// (it may be inside an error report, holding the screen's lock): the poll
// records it and stops the running test, and the run's control carries it
// out at its next point outside any test.
enum KeyRequest : uint32_t {
  kRequestMenu = 1,
};

// The requests recorded and not yet carried out.
uint32_t key_requests();
// Carries out what the keys asked: opens the menu once for any number of
// presses of C.  Called by the sequencer after a test has returned and
// between units, and by the waits after the last pass and the exception
// screen; no lock held.  A restart chosen there does not return.  True when
// there was a request.
bool serve_key_requests();
