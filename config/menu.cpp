// The configuration menu: test selection, address range, memory sizing,
// error summary and report mode, ECC polling, restart and the timing menus,
// drawn in a window over the middle of the screen.
#include "config/menu.h"

#include "algos/tests.h"
#include "algos/wide_loops.h"
#include "config/dimm_page.h"
#include "config/options.h"
#include "config/popup.h"
#include "config/timing_menu.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/serial.h"
#include "errors/badram.h"
#include "errors/error.h"
#include "hw/hw.h"
#include "memmap/memmap.h"
#include "paging/segments.h"
#include "startup/cpus.h"
#include "state/run_state.h"
#include "state/variables.h"
#include "sysinfo/chipset_line.h"
#include "sysinfo/startup_screen.h"

namespace {

constexpr int32_t kTitleRow = 9, kTitleCol = 18;
constexpr int32_t kItemRow = 11, kItemCol = 22, kMarkCol = 21;
// The Test column of the status line: "#n" or " Std".
constexpr int32_t kTestRow = 10, kTestCol = 51;

// What leaving the menu has to do: the menu's own part, and what it asks of
// the run's control.
struct Visit {
  bool leave;
  bool patterns;
  MenuOutcome out;
};

void draw(const char* title, const char* const* items, int32_t n) {
  cprint(kTitleRow, kTitleCol, title);
  for (int32_t i = 0; i < n; i++) cprint(kItemRow + i, kItemCol, items[i]);
}

void mark(int32_t row) {
  if (row >= kItemRow && row < kPopBottom) cprint(row, kMarkCol, ">");
}

// 1 to 9 for the digit keys 1 to 9, 0 for 0, -1 for any other code.
int32_t digit_of(uint32_t code) {
  if (code == kKey0) return 0;
  if (code >= kKey1 && code < kKey0) return (int32_t)(code - kKey1 + 1);
  return -1;
}

// Waits for a digit key from 0 to `max` or Space (which reads as 0).
int32_t choice(int32_t max) {
  for (;;) {
    uint32_t code = get_key();
    if (code == kKeySpace) return 0;
    int32_t d = digit_of(code);
    if (d >= 0 && d <= max) return d;
  }
}

void show_selection() {
  if (v->sel_test < 0) {
    cprint(kTestRow, kTestCol, " Std");
  } else {
    cprint(kTestRow, kTestCol, "#");
    dprint(kTestRow, kTestCol + 1, (uint32_t)v->sel_test, 3, 1);
  }
}

// A single test from now on: a new selection starts with fresh counts.
void select_test(int32_t n) {
  if (v->sel_test != n) {
    v->cur_test = -1;
    v->pass_count = -1;
  }
  v->sel_test = n;
}

// A selected row that the default sequence does not run.
bool outside_sequence(int32_t row) {
  return row >= 0 && row < kTestRows && !(tseq[row].flags & kRowInPass);
}

// False when the operator left the entry with Escape: nothing changes then.
bool ask_test_number() {
  popclear();
  cprint(kTitleRow, 19, "Test Selection:");
  // "Test Number [0-10]: " with the table's last row.
  cprint(12, 21, "Test Number [0-");
  dprint(12, 36, (uint32_t)(kTestRows - 1), 2, 1);
  cprint(12, 36 + (kTestRows > 10 ? 2 : 1), "]: ");
  // Six characters keep the field inside the window.
  uint32_t n = 0;
  if (!read_number(12, 40, 0, kPopRight - 40, &n)) return false;
  if (n < (uint32_t)kTestRows) select_test((int32_t)n);
  return true;
}

// The walks look the loops up for each chunk: the next chunk runs on the
// other set.  The choice stays for the start-up of a restart.
void toggle_wide_loops() {
  wide_loops = wide_loops ? 0 : wide_able;
  wide_off = !wide_loops;
  write_loops_tag(wide_loops);
}

void test_selection(Visit& visit) {
  static const char* const items[] = {"(1) Default Tests", "(2) Skip Current Test",
                                      "(3) Select Test", "(4) Select Bit Fade Test",
                                      "(5) Select Uncached Test"};
  popclear();
  draw("Test Selection:", items, 5);
  // The wide loops' switch only where the processor runs them; marked
  // while they run.
  if (wide_able) cprint(kItemRow + 5, kItemCol, "(6) Wide Loops");
  cprint(kItemRow + 5 + wide_able, kItemCol, "(0) Continue");
  mark(v->sel_test < 0 ? 11 : 13);
  if (wide_loops) mark(kItemRow + 5);
  wait_keyup();
  int32_t d = choice(5 + wide_able);
  switch (d) {
    case 1:
      // The single tests outside the sequence (the long ones) stop at once;
      // a short one may finish its unit.
      if (outside_sequence(v->sel_test)) visit.out.bail = true;
      // The sequence goes on after the single test's row: the tests before
      // it do not run in this pass, which then is no pass.
      if (v->sel_test >= 0) v->pass_partial = 1;
      v->sel_test = -1;
      visit.out.re_estimate = true;
      show_selection();
      break;
    case 2:
      visit.out.bail = true;
      break;
    case 3:
      if (!ask_test_number()) break;
      visit.out.re_estimate = true;
      visit.out.bail = true;
      show_selection();
      break;
    case 4:
    case 5:
      select_test(d == 4 ? row_with(kRowRounds) : uncached_row());
      visit.out.re_estimate = true;
      visit.out.bail = true;
      show_selection();
      break;
    case 6:
      toggle_wide_loops();
      break;
  }
}

// Pages of the memory map from page lo up to page hi that the tester can
// reach: all of it below 4 GB, and up to its physical address width when the
// processor has PAE.
uint32_t testable_pages(uint32_t lo, uint32_t hi) {
  uint32_t top = reach_pages();
  if (hi > top) hi = top;
  uint32_t pages = 0;
  for (int32_t i = 0; i < v->memmap_count && i < kMaxMemmap; i++) {
    uint32_t s = v->memmap[i].start_page > lo ? v->memmap[i].start_page : lo;
    uint32_t e = v->memmap[i].end_page < hi ? v->memmap[i].end_page : hi;
    if (e > s) pages += e - s;
  }
  return pages;
}

// Says why the limit typed was not taken, until a key is pressed.
void refuse_range() {
  // The release of Enter, which ended the entry, is no answer.
  wait_keyup();
  cprint(16, 20, "No memory to test in");
  cprint(17, 20, "that range: not taken");
  cprint(19, 20, "(any key)");
  while (!get_key()) {
  }
}

// New limits end the running test; the tests of this pass that ran before
// covered the old ones, so the pass does not count.
void limits_changed(Visit& visit) {
  visit.out.bail = true;
  v->pass_partial = 1;
}

void set_limit(bool upper, Visit& visit) {
  popclear();
  cprint(10, 20, upper ? "Upper Limit: " : "Lower Limit: ");
  cprint(12, 20, "Current: ");
  aprint(12, 29, upper ? v->upper_limit : v->lower_limit);
  cprint(14, 20, "New: ");
  uint32_t n = 0;
  if (!read_number(14, 25, 12, kFieldChars, &n)) return;
  // Nothing lies beyond the memory the tester addresses: an upper limit past
  // it means the top, and the limits stay within what aprint shows.
  if (n > limit_top_pages()) n = limit_top_pages();
  uint32_t lo = upper ? v->lower_limit : n;
  uint32_t hi = upper ? n : v->upper_limit;
  // A range without memory would leave every test with nothing to do while
  // the passes seemed to go by.
  if (testable_pages(lo, hi) == 0) {
    refuse_range();
  } else {
    v->lower_limit = lo;
    v->upper_limit = hi;
    limits_changed(visit);
  }
  adj_mem();
  visit.out.re_estimate = true;
}

void address_range(Visit& visit) {
  static const char* const items[] = {"(1) Set Lower Limit", "(2) Set Upper Limit",
                                      "(3) Test All Memory", "(0) Continue"};
  popclear();
  draw("Test Address Range:", items, 4);
  wait_keyup();
  switch (choice(3)) {
    case 1:
      set_limit(false, visit);
      break;
    case 2:
      set_limit(true, visit);
      break;
    case 3:
      v->lower_limit = 0;
      // No map (yet) leaves the upper limit where it is.
      if (v->memmap_count > 0 && v->memmap_count <= kMaxMemmap) {
        v->upper_limit = v->memmap[v->memmap_count - 1].end_page;
      }
      limits_changed(visit);
      adj_mem();
      visit.out.re_estimate = true;
      break;
  }
}

void memory_sizing(Visit& visit) {
  popclear();
  cprint(kTitleRow, kTitleCol, "Memory Sizing:");
  cprint(11, kItemCol, "(1) BIOS - Std");
  if (e820_nr == 0) {
    cprint(12, kItemCol, "(3) Probe");
    cprint(13, kItemCol, "(0) Continue");
    mark(memsz_mode == 1 ? 11 : 12);
  } else {
    cprint(12, kItemCol, "(2) BIOS - All");
    cprint(13, kItemCol, "(3) Probe");
    cprint(14, kItemCol, "(0) Continue");
    if (memsz_mode >= 1 && memsz_mode <= 3) mark(memsz_mode + 10);
  }
  wait_keyup();
  // 2 is taken even where the firmware gave no table to take it from.
  int32_t d = choice(3);
  if (d == 0) return;
  memsz_mode = d;
  wait_keyup();
  visit.out.restart = true;
}

void error_summary() {
  popclear();
  for (int32_t i = 0; i < kTestRows && tseq[i].title; i++) {
    cprint(9 + i, 18, "Test:");
    dprint(9 + i, 24, (uint32_t)i, 2, 1);
    cprint(9 + i, 28, "Errors:");
    // A negative tally is more than 999,999,999 unsigned: dprint shows nothing.
    dprint(9 + i, 36, (uint32_t)(int32_t)tseq[i].err_tally, 5, 1);
  }
  wait_keyup();
  while (!get_key()) {
  }
}

void report_mode(Visit& visit) {
  static const char* const items[] = {"(1) Individual Errors", "(2) BadRAM Patterns",
                                      "(3) Error Counts Only", "(4) Beep on Error", "(0) Cancel"};
  popclear();
  draw("Printing Mode:", items, 5);
  mark(11 + error_mode());
  if (beepmode) mark(14);
  wait_keyup();
  switch (choice(4)) {
    case 1:
      set_error_mode(kModeLines);
      break;
    case 2:
      set_error_mode(kModePatterns);
      visit.patterns = true;
      break;
    case 3:
      set_error_mode(kModeCounts);
      break;
    case 4:
      beepmode = beepmode ? 0 : 1;
      break;
  }
}

void ecc_mode() {
  static const char* const items[] = {"(1) Recommended", "(2) On", "(3) Off", "(0) Continue"};
  // Recommended, on, off.
  static const int32_t settings[] = {-1, 1, 0};
  popclear();
  draw("ECC Polling Mode:", items, 4);
  wait_keyup();
  int32_t d = choice(3);
  if (d) set_ecc_polling(settings[d - 1]);
}

// A way to share the tests needs more than one processor to test.
bool processors_to_choose() { return cpu_table.count > 1 && cpu_choice.limit != 1; }

// How the processors share the tests; a new choice starts the test again,
// from its first window: the windows done so far ran under the old one.
void processors(Visit& visit) {
  static const char* const items[] = {"(1) All at Once", "(2) One a Pass, in Turn",
                                      "(3) First Only", "(0) Continue"};
  popclear();
  draw("Processors:     found", items, 4);
  dprint(kTitleRow, kTitleCol + 11, (uint32_t)cpu_table.count, 4, 0);
  if (cpu_choice.mode >= kCpuParallel && cpu_choice.mode <= kCpuSingle) {
    mark(kItemRow + cpu_choice.mode);
  }
  wait_keyup();
  int32_t d = choice(3);
  if (d == 0 || d - 1 == cpu_choice.mode) return;
  cpu_choice.mode = d - 1;
  visit.out.retest = true;
  visit.out.re_estimate = true;
}

// Space and Enter act outside the menu too (they lock and unlock the error
// area), and the run-time handler takes a release for a press: the release
// of the key that leaves is read here.  The serial line sends none.
void wait_release(uint32_t code) {
  while (release_follows() && get_key() != (code | kKeyUp)) {
  }
}

void main_choice(uint32_t code, Visit& visit) {
  switch (code) {
    case kKey0:
    case kKeyEnter:
    case kKeySpace:
      wait_release(code);
      visit.leave = true;
      return;
    case kKeyR:
      wait_keyup();
      visit.out.result_code = true;
      visit.leave = true;
      return;
    case kKey1 + 6:
      wait_keyup();
      visit.out.restart = true;
      return;
    case kKey1 + 7:
      // Only the serial terminal needs it: the screen is redrawn anyway.
      visit.out.redraw = true;
      visit.leave = true;
      return;
    case kKeyD:
      show_dimm_page();
      popclear();
      return;
    case kKeyP:
      if (!processors_to_choose()) return;
      processors(visit);
      popclear();
      return;
  }
  switch (digit_of(code)) {
    case 1:
      test_selection(visit);
      break;
    case 2:
      address_range(visit);
      break;
    case 3:
      memory_sizing(visit);
      // A restart leaves at once, with the window as it is.
      if (visit.out.restart) return;
      break;
    case 4:
      error_summary();
      break;
    case 5:
      report_mode(visit);
      break;
    case 6:
      ecc_mode();
      break;
    case 9:
      // New timings: the tester starts afresh on them, at once.
      if (get_menu()) {
        visit.out.restart = true;
        return;
      }
      break;
    default:
      return;
  }
  popclear();
}

}  // namespace

MenuOutcome get_config() {
  static const char* const items[] = {
      "(1) Test Selection",    "(2) Address Range", "(3) Memory Sizing", "(4) Error Summary",
      "(5) Error Report Mode", "(6) ECC Mode",      "(7) Restart",       "(8) Refresh Screen",
      "(9) Adv. Options",      "(0) Continue"};
  Visit visit = {};
  popup();
  // The release of C is no choice, and is not waited for: the key poll
  // that asked for the menu may have taken it already, before the running
  // test stopped.  Read here, it falls through main_choice like any
  // release.
  while (!visit.leave) {
    draw("Configuration:", items, 10);
    // Under Continue: the digits keep the places they always had.
    if (processors_to_choose()) cprint(kItemRow + 10, kItemCol, "(P) Processors");
    cprint(kItemRow + 11, kItemCol, "(R) Result Code");
    // Beside Processors: the window has no row left under Result Code.
    cprint(kItemRow + 10, kItemCol + 15, "(D) DIMMs");
    main_choice(get_key(), visit);
    // Start-up paints the whole screen anew: the window stays as it is.
    if (visit.out.restart) return visit.out;
  }
  popdown();
  if (visit.patterns) printpatn();
  return visit.out;
}
