// The operator's keys while the tests run, and what the menu's outcome asks
// of the run.
#pragma once

extern "C" {
// Fills in console's hooks (console/hooks.h) with this copy's handlers.
// Called at every entry to the image: the hooks are stored at run time and
// so are not relocated when the image moves.
void install_run_keys();
// Opens the configuration menu and acts on what the operator chose there.
void open_menu();
}
