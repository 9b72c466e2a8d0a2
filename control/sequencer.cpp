// The test sequencer: one unit, one test over one address window, per entry
// to the image.  A unit never returns: it ends in the mover, which enters the
// image again at the address the next unit needs.
#include "control/sequencer.h"

#include "algos/phases.h"
#include "algos/tests.h"
#include "console/hooks.h"
#include "console/report_lines.h"
#include "console/screen.h"
#include "console/screen_lock.h"
#include "control/boot_options.h"
#include "control/estimate.h"
#include "control/mover.h"
#include "control/processors.h"
#include "control/run_keys.h"
#include "control/run_log.h"
#include "control/start_up.h"
#include "errors/error.h"
#include "errors/error_lock.h"
#include "hw/hw.h"
#include "paging/cache.h"
#include "paging/windows.h"
#include "startup/boot_info.h"
#include "startup/image_symbols.h"
#include "startup/layout.h"
#include "state/run_state.h"
#include "state/variables.h"

namespace {

constexpr int32_t kBarCols = 41;
// The high copy's place on a machine with RAM up to less than 2 MB plus the
// image: the first megabyte boundary, above the first 640 KB.
constexpr uint32_t kSmallHighRunAddr = 0x100000;

// 29 characters: the whole range field, up to the end of " Relocated";
// blank at column 52, which the range leaves alone when it shows again.
const char kNothingToTest[] = "range without memory         ";
const char kBlanks[] = "                                         ";  // 41

void blank(int32_t row, int32_t column, int32_t n) { cprint(row, column, kBlanks + kBarCols - n); }

void show_range() {
  aprint(3, 39, page_of(v->test_segs[0].start));
  cprint(3, 44, " - ");
  // The page after the one holding the last word: the end itself is 0 at
  // the top of the view.
  aprint(3, 47, page_of((uint32_t*)((uint32_t)v->test_segs[run.segs - 1].end - 4)) + 1);
  aprint(3, 53, v->range_pages);
  cprint(3, 58, image_start() == low_run_addr() ? "          " : " Relocated");
}

// The bit fade test runs in rounds over all windows: every window is filled
// with the pattern, then, after one wait, every window is checked.  A move of
// the image overwrites the memory under the copy it moves to, so a pattern
// may only wait in memory while the image stays where it is: the windows the
// low copy tests (all but the first 640 KB) and the one the high copy tests
// (the first 640 KB, with the low copy's place) each get their own rounds,
// and the image moves only between them.  fade_stage counts the rounds:
// bit 0 check (else fill), bit 1 the high copy's windows, bit 2 all ones.
// It lives in `variables`, so it travels with every move of the image.
constexpr int32_t kFadeStages = 8;

// The menu may have parked cur_test at -1 when an empty window ends a unit.
bool fading() {
  return v->cur_test >= 0 && v->cur_test < kTestRows && (tseq[v->cur_test].flags & kRowRounds);
}

// A window whose image copy is not the current round's waits for its own:
// the low copy's rounds, then the high copy's (at 2 MB, or at 1 MB on a
// small machine).
bool fade_skips(uint32_t run_address) {
  bool high_round = (v->fade_stage & 2) != 0;
  return fading() && (run_address != low_run_addr()) != high_round;
}

// After the last window: true when the bit fade test has a round to go.
bool next_fade_round() {
  if (!fading() || run.test.bail || v->fade_stage + 1 >= kFadeStages) return false;
  v->fade_stage++;
  v->fade_waited = 0;
  // A fill round stores the next pattern: nothing holds it yet.
  if (!(v->fade_stage & 1)) v->fade_filled = 0;
  return true;
}

// The unit's test context: the whole window, its segments in the running
// copy's table.
void begin_context() {
  TestContext& t = run.test;
  t.slice = 0;
  t.slices = 1;
  t.quiet = 0;
  t.phases = nullptr;
  t.seg = v->test_segs;
  t.segs = run.segs;
  t.window = run.cur_window;
}

// True when one memmap entry holds the image copied to addr, with the page
// after it (the same margin as the high copy's test below).
bool holds_copy(uint32_t addr, uint32_t size) {
  for (int32_t i = 0; i < v->memmap_count && i < kMaxMemmap; i++) {
    if (v->memmap[i].start_page <= addr / 4096 && v->memmap[i].end_page > (addr + size) / 4096 + 1)
      return true;
  }
  return false;
}

// Where the image must run while window w is tested; 0 when the machine is
// too small to hold the high copy and the window must be skipped.  A machine
// whose RAM ends before 2 MB plus the image (2 to 3 MB in all) has its high
// copy at 1 MB instead, the lowest place outside the first 640 KB, so that
// the memory under the low copy is tested there too.  Places chosen from
// the firmware's map stand as they were chosen.
uint32_t run_address_for(int32_t w) {
  uint32_t size = image_size(), low = low_run_addr();
  if (window_at(w).first_page >= (size + low) / 4096) return low;
  if (run_places_chosen()) return boot_info.places.high;
  uint32_t last_end = v->memmap_count ? v->memmap[v->memmap_count - 1].end_page : 0;
  if (last_end > (size + kHighRunAddr) / 4096 + 1) return kHighRunAddr;
  if (holds_copy(kSmallHighRunAddr, size)) return kSmallHighRunAddr;
  return 0;
}

// The first entry, from the loader: the image needs room for its low copy.
// A machine with less base memory cannot run it at all: say so and stop.
void check_room() {
  // 0, or more than 640, where no PC BIOS keeps the word.
  uint32_t kb = boot_info.source == kBootUefi ? 0 : bios_base_memory_kb();
  uint32_t need = kLowRunAddr + image_size();
  if (kb == 0 || kb > 640 || kb * 1024 >= need) return;
  cprint(0, 0, "Not enough memory to run: the tester needs     K of base memory,");
  dprint(0, 43, (need + 1023) / 1024, 4, 0);
  cprint(1, 0, "the BIOS reports     K.  Halted.");
  dprint(1, 17, kb, 4, 0);
  for (;;) cpu_relax();
}

// Where the memory under the low copy cannot be tested (no place for the
// high copy), row 7 says so for as long as the run lasts.
void note_untested_low_memory() {
  TestSeg segs[kMaxSegs];
  if (window_segments(1, segs) == 0 || run_address_for(1) != 0) return;
  cprint(7, 0, "Not tested:");
  aprint(7, 12, 0);
  cprint(7, 17, " -");
  aprint(7, 20, test_windows[0].first_page);
  cprint(7, 25, " (under the tester; no room above 640K to move it)");
}

[[noreturn]] void test_done() {
  v->cur_test = next_sequence_row(v->cur_test);
  paging_off();
  set_cache(1);
  // Between two tests: a key's menu opens here, before the next one is
  // chosen.  A bail it asks for finds no test to stop.
  check_input();
  serve_key_requests();
  run.cur_window = 0;
  blank(4, 38, 3);
  if (v->cur_test < 0 || v->sel_test >= 0) {
    // A pass counts only when some unit of it tested memory: limits that
    // leave nothing to test must not look like clean passes.  The menu's
    // -1 (a new selection) still becomes a count of 0.
    bool counted = false;
    if (v->pass_count < 0) {
      v->pass_count = 0;
    } else if (v->pass_units_tested && !v->pass_partial) {
      v->pass_count++;
      counted = true;
    }
    // Over the tested range of the Testing line, until a unit tests again.
    if (!v->pass_units_tested) cprint(3, 39, kNothingToTest);
    v->pass_units_tested = 0;
    v->pass_partial = 0;
    dprint(10, 56, v->pass_count, 5, 0);
    // The pass line, and the stop when it was the last pass asked for.
    if (counted) pass_complete();
    v->cur_test = next_sequence_row(-1);
    v->pass_tick_count = 0;
    v->pass_bar_len = 0;
    blank(0, 38, kBarCols);
  }
  run.test_first_tick = v->pass_tick_count;
  move_to(low_run_addr());
}

// The bit fade test's rounds begin again at the fill.
void forget_fade() {
  v->fade_stage = 0;
  v->fade_waited = 0;
  v->fade_filled = 0;
}

// The end of a test, finished or stopped: a later bit fade test starts
// from its first round.
[[noreturn]] void end_test() {
  forget_fade();
  test_done();
}

// A bail ended the unit.  A new processor mode starts the test again from
// its first window, on the new mode, with the pass's progress where the
// test began; any other bail (the operator skipped the test, chose another
// or changed the limits) leaves a test that did not cover every window,
// and the pass it belongs to does not count.
[[noreturn]] void bailed() {
  if (!run.retest) {
    v->pass_partial = 1;
    end_test();
  }
  run.retest = 0;
  forget_fade();
  paging_off();
  set_cache(1);
  run.cur_window = 0;
  v->pass_tick_count = run.test_first_tick;
  v->pass_bar_len = 0;
  blank(0, 38, kBarCols);
  move_to(low_run_addr());
}

// Where the unit's test began, for a test stopped only so that the menu
// could open: it then runs again over the same window, with the pass's
// progress and the bit fade test's wait as they were at its start.
struct UnitStart {
  int32_t window;
  int32_t pass_ticks;
  int32_t pass_total;
  int32_t fade_waited;
};

UnitStart unit_start() {
  return {run.cur_window, v->pass_tick_count, v->pass_tick_total, v->fade_waited};
}

void back_to(const UnitStart& s) {
  v->pass_tick_count = s.pass_ticks;
  v->pass_tick_total = s.pass_total;
  v->fade_waited = s.fade_waited;
  v->pass_bar_len = 0;
  blank(0, 38, kBarCols);
}

// The row stopped with a bail.  When a key asked for the menu, it opens
// now, with no lock held and no test running.  True when the unit is to
// run again: the menu stopped the test and asked for nothing that ends it.
bool menu_after_bail(const UnitStart& start) {
  if (!key_requests()) return false;
  back_to(start);
  run.test.bail = 0;
  serve_key_requests();
  if (run.test.bail) return false;
  // The count of the pass's ticks again (find_ticks) starts from the first
  // window; this unit's segments are the window's it began on.
  run.cur_window = start.window;
  return true;
}

[[noreturn]] void unit_done() {
  paging_off();
  set_cache(1);
  blank(4, 41, 12);
  for (;;) {
    run.cur_window = (run.cur_window + 1) % window_count();
    if (run.cur_window == 0 && !next_fade_round()) end_test();
    uint32_t addr = run_address_for(run.cur_window);
    if (addr && !fade_skips(addr)) move_to(addr);
  }
}

// --- the processors' shares of a unit --------------------------------------

static_assert(kMaxCpus <= kMaxTestCpus, "a context for every processor");

// What the processors of a unit share: the row, the barrier of its phases
// and how many of them are still testing.  The processors' service gives
// each of them the boot processor's paging and cache setting.
struct Unit {
  const TestRow* row;
  PhaseBarrier phases;
  // The one processor of a round-robin pass; -1 when all of them test.
  int32_t tester;
  SpinLock lock;
  volatile int32_t testing;
};
Unit unit;

// The context of processor `cpu`: slice `slice` of `slices` of the window.
void share_context(int32_t cpu, int32_t slice, int32_t slices) {
  TestContext& c = run.cpu_test[cpu];
  c = run.test;
  c.p = nullptr;
  c.slice = slice;
  c.slices = slices;
  c.quiet = slice != 0;
  c.phases = slices > 1 ? &unit.phases : nullptr;
}

// One processor's part of a unit.  The first processor, when it does not
// test (a round-robin pass of another), stays at the keys until the tester
// is done: the menu and its bail work from there.
void share_job(int32_t cpu, void*) {
  bool tests = unit.tester < 0 || cpu == unit.tester;
  if (tests) {
    unit.row->run(run.cpu_test[cpu], unit.row->iterations);
    spin_lock(&unit.lock);
    unit.testing = unit.testing - 1;
    spin_unlock(&unit.lock);
  } else if (cpu == 0) {
    while (unit.testing) {
      check_input();
      cpu_relax();
    }
  }
}

// The processors of the unit through the processors' service: n of them
// on their slices, or the one of this round-robin pass alone.
void run_shared(const TestRow& row, int32_t n, int32_t tester) {
  unit.row = &row;
  unit.tester = tester;
  unit.lock.held = 0;
  if (tester < 0) {
    for (int32_t c = 0; c < n; c++) share_context(c, c, n);
    phases_reset(unit.phases, n);
    unit.testing = n;
  } else {
    share_context(tester, 0, 1);
    unit.testing = 1;
    n = tester + 1;
  }
  cpus_run(0, (uint32_t)n, share_job, nullptr);
  // Only the contexts that tested this unit: the first processor's, when
  // another is a round-robin pass's tester, still holds the bail of the
  // last menu visit, and would end every later unit of the pass.
  if (tester < 0) {
    for (int32_t c = 0; c < n; c++) run.test.bail |= run.cpu_test[c].bail;
  } else {
    run.test.bail |= run.cpu_test[tester].bail;
  }
}

// The unit's test on the processors the mode gives it.  One processor, a
// single mode or a row that cannot be shared is today's run on the first
// processor, in its own context.
void run_row(const TestRow& row) {
  int32_t n = usable_cpus();
  if (n <= 1 || cpu_choice.mode == kCpuSingle || (row.flags & kRowOneCpu)) {
    row.run(run.test, row.iterations);
    return;
  }
  if (cpu_choice.mode == kCpuRoundRobin) {
    int32_t tester = (v->pass_count < 0 ? 0 : v->pass_count) % n;
    if (tester == 0) {
      row.run(run.test, row.iterations);
    } else {
      run_shared(row, n, tester);
    }
    return;
  }
  run_shared(row, n, -1);
}

}  // namespace

void do_test() {
  // Before anything below may look at the keys: this copy's handlers.
  install_run_keys();
  // The first processor alone runs here: whatever the copy's lock held
  // when it was made is no one's now.
  screen_lock_reset();
  error_lock_reset();
  finish_move();
  if (!run.firsttime) {
    if (image_start() != low_run_addr()) {
      check_room();
      restart();
    }
    // The first unit of a run, after the load or a restart: from the first
    // test and window, nothing counted.
    run_reset();
    place_low_copy((image_start() + image_size() + 4095) / 4096);
    apply_options_early();
    init();
    apply_options_late();
    note_untested_low_memory();
    // The report file's lines are kept whether or not the serial log is on.
    log_capture = 1;
    log_start();
    run.test_first_tick = v->pass_tick_count;
    run.firsttime = 1;
  }
  cpus_roll_call();
  // A key's menu asked for between units or during the start-up opens
  // before the unit is chosen.
  serve_key_requests();
  // A bail raised between units (the poll at the end of a test) found no
  // test to stop.
  run.test.bail = 0;
  run.retest = 0;
  build_segments(run.cur_window);
  if (run.segs == 0 || map_page(v->test_segs[0].first_page) < 0) unit_done();
  v->pass_units_tested++;
  show_range();
  if (v->sel_test >= 0) v->cur_test = v->sel_test;
  if (v->cur_test < 0 || v->cur_test >= kTestRows) v->cur_test = 0;
  if (v->sel_test < 0) v->cur_test = sequence_row(v->cur_test);
  log_test(run.cur_window);
  const TestRow& t = tseq[v->cur_test];
  dprint(2, 36, v->cur_test, 2, 1);
  cprint(2, 39, t.title);
  set_cache(t.cached);
  const UnitStart start = unit_start();
  do {
    run.test_ticks = ticks_of_test(window_chunks_shared(shares_of_row(v->cur_test)), v->cur_test);
    run.nticks = 0;
    v->test_bar_len = 0;
    blank(1, 38, kBarCols);
    begin_context();
    if (t.run) run_row(t);
  } while (run.test.bail && menu_after_bail(start));
  if (run.test.bail) bailed();
  unit_done();
}
