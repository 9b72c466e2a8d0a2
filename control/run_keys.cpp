// The operator's keys while the tests run: Escape reboots, C asks for the
// configuration menu, Space locks and Enter unlocks the error area, and L
// (Ctrl-L on the terminal) sends the whole screen to the terminal again.
#include "control/run_keys.h"

#include "config/menu.h"
#include "console/hooks.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/serial.h"
#include "control/estimate.h"
#include "control/mover.h"
#include "control/result_code.h"
#include "control/run_log.h"
#include "state/run_state.h"
#include "state/variables.h"
#include "usb/usb.h"

namespace {

// Set by any processor's key poll, taken by the first processor's
// sequencer.
volatile uint32_t requests;

void poll_keys() {
  // A request waits for the run's control: what is typed meanwhile stays
  // queued for the menu it opens, not dropped here as no run-time key.
  if (requests) return;
  uint32_t code = get_key();
  // nokeys: what arrives is taken from the controller and the line, so
  // that nothing piles up, and does nothing.
  if (!code || keys_off) return;
  // A release acts as the press of its key: repeating any of these is
  // harmless, and the menu swallows its own release.
  switch (code & ~kKeyUp) {
    case kKeyEsc:
      cprint(3, 53, "Halting... ");
      reset_machine();
      break;
    case kKeyC:
      // The menu opens where no test runs and no lock is held: the running
      // test stops at its next chunk, and the sequencer opens it.
      requests = requests | kRequestMenu;
      raise_bail();
      break;
    case kKeySpace:
      slock = 1;
      footer();
      break;
    case kKeyEnter:
      slock = 0;
      footer();
      break;
    case kKeyL:
      tty_print_screen();
      break;
  }
}

// The error area is full and locked: the test waits here, keys still
// working, until the operator unlocks it or asks for the menu, which then
// opens once the test has stopped.
void hold() {
  while (slock && !requests) poll_keys();
}

// No test is left to return to (the exception screen, the halt after the
// last pass): the keys, and the menu they ask for, for good.
void wait_here() {
  for (;;) {
    poll_keys();
    serve_key_requests();
  }
}

}  // namespace

void install_run_keys() {
  run_hooks.poll = poll_keys;
  run_hooks.hold = hold;
  run_hooks.wait = wait_here;
  run_hooks.keys = usb_poll;
}

uint32_t key_requests() { return requests; }

bool serve_key_requests() {
  if (!requests) return false;
  requests = 0;
  open_menu();
  return true;
}

void open_menu() {
  uint32_t lower = v->lower_limit, upper = v->upper_limit;
  MenuOutcome out = get_config();
  if (out.restart) restart();
  // Of two asked in one unit, ending the test wins over starting it again.
  if (out.retest) run.retest = 1;
  if (out.bail) run.retest = 0;
  if (out.bail || out.retest) raise_bail();
  if (out.re_estimate) find_ticks();
  // The log tells where the run tests from here on; a restart's own start
  // line does that.
  if (v->lower_limit != lower || v->upper_limit != upper) log_limits();
  if (out.redraw) tty_print_screen();
  if (out.result_code) result_code_until_key();
}
