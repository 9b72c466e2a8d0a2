// The sequencer's units: which algorithm calls a test row makes, how windows
// and run addresses follow each other, bail, passes and the progress estimate.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "algos/tests.h"
#include "console/hooks.h"
#include "console/screen.h"
#include "console/screen_lock.h"
#include "console_fixture.h"
#include "control/mover.h"
#include "control/run_keys.h"
#include "control/sequencer.h"
#include "errors/error.h"
#include "errors/error_state.h"
#include "fakes/fake_hw.h"
#include "paging/windows.h"
#include "startup/boot_info.h"
#include "startup/image_symbols.h"
#include "state/run_state.h"

namespace {

std::vector<std::string> calls;
jmp_buf unit_end;
uint32_t moved_to;
std::vector<uint32_t> moves;
int bail_after = -1;  // raise bail after this many algorithm calls
bool bail_retests;    // the bail is the menu's for a new processor mode
// What the address walk does before it records its call (a key pressed, an
// error found), and the restarts with whether the screen's lock was held.
std::function<void()> in_walk;
std::vector<bool> restarts_holding_lock;
uint32_t rand_next;

void record(const char* name, int32_t a, uint32_t b, uint32_t c, int32_t d = -1) {
  char line[96];
  snprintf(line, sizeof line, d < 0 ? "%s %d %08x %08x" : "%s %d %08x %08x %d", name, a, b, c, d);
  calls.push_back(line);
  if (bail_after >= 0 && (int)calls.size() >= bail_after) {
    run.test.bail = 1;
    run.retest = bail_retests;
  }
}

}  // namespace

// Stand-ins for the collaborators of the sequencer.
extern "C" {
uint32_t move_target = kNoMove;
void finish_move() {}
void move_to(uint32_t dest) {
  moved_to = dest;
  moves.push_back(dest);
  longjmp(unit_end, 1);
}
void restart() {
  restarts_holding_lock.push_back(screen_lock_held());
  move_to(0xDEAD);
}
void copy_and_enter(uint32_t) { abort(); }
void init() { calls.push_back("init"); }
void set_cache(int32_t) {}
void movinv1(TestContext&, int32_t i, uint32_t p, uint32_t c) { record("movinv1", i, p, c); }
void movinv32(TestContext&, int32_t i, uint32_t p, uint32_t b, int32_t r) {
  record("movinv32", i, p, b, r);
}
void movinvr(TestContext&) { record("movinvr", 0, 0, 0); }
void modtst(TestContext&, int32_t o, int32_t i, uint32_t p, uint32_t c) {
  record("modtst", i, p, c, o);
}
void addr_tst1(TestContext&) {
  if (in_walk) in_walk();
  record("addr_tst1", 0, 0, 0);
}
void addr_tst2(TestContext&) { record("addr_tst2", 0, 0, 0); }
void block_move(TestContext&, int32_t i) { record("block_move", i, 0, 0); }
int32_t bit_fade(TestContext&, uint32_t pattern, int32_t check, int32_t wait) {
  char line[96];
  snprintf(line, sizeof line, "bit_fade w%d at %x %08x %s%s", run.cur_window, host_image_start,
           pattern, check ? "check" : "fill", wait ? " after the wait" : "");
  calls.push_back(line);
  if (bail_after >= 0 && (int)calls.size() >= bail_after) run.test.bail = 1;
  return !run.test.bail;
}
uint32_t rand() { return rand_next += 0x11111111; }
}

namespace {

class Sequencer : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    *v = Variables{};
    error_state = ErrorState{};
    run_reset();
    calls.clear();
    moves.clear();
    bail_after = -1;
    bail_retests = false;
    in_walk = nullptr;
    restarts_holding_lock.clear();
    rand_next = 0;
    run.firsttime = 1;
    host_image_start = 0x2000;
    host_image_size = 0x18000;
    v->sel_test = -1;
    test_windows[0].first_page = 0x1A;
    // 512 MB: low memory and everything from 1 MB up.
    v->memmap[0] = {0, 0x9F};
    v->memmap[1] = {0x100, 0x20000};
    v->memmap_count = 2;
    v->upper_limit = 0x20000;
  }
  // Runs one unit; returns where the mover was sent.
  uint32_t unit() {
    moved_to = 0;
    if (!setjmp(unit_end)) do_test();
    return moved_to;
  }
};

TEST_F(Sequencer, CallsOfEachAlgorithm) {
  const struct {
    int row;
    std::vector<std::string> first;  // the first calls of the unit
    size_t count;
  } cases[] = {
      {2, {"movinv1 3 00000000 ffffffff", "movinv1 3 ffffffff 00000000"}, 2},
      {3,
       {"movinv1 2 80808080 7f7f7f7f", "movinv1 2 7f7f7f7f 80808080",
        "movinv1 2 40404040 bfbfbfbf"},
       16},
      {6,
       {"movinv32 2 00000001 00000001 0", "movinv32 2 fffffffe fffffffe 0",
        "movinv32 2 00000002 00000001 1"},
       64},
      {8,
       {"modtst 4 00000000 ffffffff 0", "modtst 4 ffffffff 00000000 0",
        "modtst 4 00000000 ffffffff 1", "modtst 4 ffffffff 00000000 1"},
       40},
      {4, {"movinv1 2 11111111 eeeeeeee", "movinv1 2 22222222 dddddddd"}, 60},
      {7, {"movinvr 0 00000000 00000000"}, 40},
      {0, {"addr_tst1 0 00000000 00000000"}, 1},
      {5, {"block_move 64 00000000 00000000"}, 1},
      {10, {"movinv1 3 00000000 ffffffff", "movinv1 3 ffffffff 00000000"}, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    v->cur_test = c.row;
    EXPECT_EQ(unit(), 0x200000u) << "row " << c.row;  // window 1 next: under the low image
    ASSERT_EQ(calls.size(), c.count) << "row " << c.row;
    for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(calls[i], c.first[i]) << "row " << c.row;
  }
}

// The copy that runs stores its own key handlers before anything can poll:
// what the previous copy stored points into memory that may be under test.
void stale_poll() { ADD_FAILURE() << "a key poll went to the previous copy"; }

TEST_F(Sequencer, EveryEntryStoresItsOwnKeyHandlers) {
  install_run_keys();
  const RunHooks own = run_hooks;
  for (bool fresh : {true, false}) {
    SetUp();
    run.firsttime = fresh ? 0 : 1;
    run_hooks = {stale_poll, stale_poll, stale_poll};
    unit();
    EXPECT_EQ(run_hooks.poll, own.poll) << fresh;
    EXPECT_EQ(run_hooks.hold, own.hold) << fresh;
    EXPECT_EQ(run_hooks.wait, own.wait) << fresh;
  }
}

// The menu's keys as scan codes: C, then digits.
constexpr uint8_t kKeyCScan = 0x2E, kDigit0 = 0x0B;
constexpr uint8_t digit(int d) { return d == 0 ? kDigit0 : (uint8_t)(0x01 + d); }

// C pressed while an error report holds the screen's lock: the report ends
// and the walk returns before the menu opens, and the restart chosen there
// runs with no lock held.  The keys typed after C wait for the menu: the
// walk's later polls leave them.
TEST_F(Sequencer, ARestartAskedForInAnErrorReportWaitsForTheRow) {
  console_test::Console con;
  con.install();
  con.tap(kKeyCScan);
  con.tap(digit(7));  // the menu's Restart
  v->cur_test = 0;
  in_walk = [] {
    error(0x100000, 0, 1);
    calls.push_back("report done");
    for (int tick = 0; tick < 3; tick++) check_input();
  };
  EXPECT_EQ(unit(), 0xDEADu);
  EXPECT_EQ(calls, (std::vector<std::string>{"report done", "addr_tst1 0 00000000 00000000"}));
  EXPECT_EQ(restarts_holding_lock, std::vector<bool>{false});
  EXPECT_EQ(error_state.err_count, 1);
}

// A test stopped only so that the menu could open runs again over the same
// window once the menu asked for nothing that ends it, with the pass's
// progress as it was at the test's start, and the pass still counts; a
// choice that ends the test ends it as a bail from the menu always did.
// The release of C may reach a later poll before the test stops (the tick
// after the bit fade test's wait): the menu then has none to wait for.
TEST_F(Sequencer, ATestStoppedForTheMenuRunsAgainUnlessTheMenuEndsIt) {
  const struct {
    std::vector<int> digits;  // the menu's keys after C
    int polls;                // the walk's looks at the keys
    size_t walks;
    uint32_t moved_to;  // window 1's copy, or the low copy for the next test
    int32_t partial;
  } cases[] = {
      {{0}, 1, 2, 0x200000, 0},        // Continue
      {{0}, 2, 2, 0x200000, 0},        // the release taken by the walk's poll
      {{1, 2, 0}, 1, 1, 0x2000, 1},    // Test Selection, Skip Current Test
      {{6, 2, 0}, 2, 2, 0x200000, 0},  // ECC mode: a setting, the test goes on
  };
  for (const auto& c : cases) {
    SetUp();
    console_test::Console con;
    con.install();
    con.tap(kKeyCScan);
    for (int d : c.digits) con.tap(digit(d));
    v->cur_test = 0;
    v->pass_tick_count = 5;
    int polls = c.polls;
    in_walk = [polls] {
      v->pass_tick_count++;
      // The first walk's ticks poll the keys: C.
      for (int i = 0; i < polls && calls.empty(); i++) check_input();
    };
    EXPECT_EQ(unit(), c.moved_to) << c.digits.size();
    EXPECT_EQ(calls.size(), c.walks) << c.digits.size();
    EXPECT_EQ(v->pass_partial, c.partial) << c.digits.size();
    if (c.walks == 2) {
      EXPECT_EQ(run.cur_window, 1);
      EXPECT_EQ(v->pass_tick_count, 6);
    }
    EXPECT_EQ(key_requests(), 0u);
  }
}

// Runs units, the image going where the mover was sent, until the test ends
// (the window count wraps without a next round) or `limit` units ran.
void run_test(int limit = 1000) {
  for (int n = 0; n < limit; n++) {
    moved_to = 0;
    if (!setjmp(unit_end)) do_test();
    host_image_start = moved_to;
    if (run.cur_window == 0 && v->fade_stage == 0 && !calls.empty()) return;
  }
}

TEST_F(Sequencer, BitFadeRoundsOverEveryWindowFromTheirCopies) {
  // 512 MB below 4 GB and 1 GB above, in windows 0, 1 and 2.
  v->has_pae = 1;
  v->memmap[2] = {0x100000, 0x140000};
  v->memmap_count = 3;
  v->upper_limit = 0x140000;
  v->cur_test = 9;
  run_test();
  const std::vector<std::string> want = {
      // The low copy's windows: filled, one wait, checked; zeros.
      "bit_fade w0 at 2000 00000000 fill",
      "bit_fade w2 at 2000 00000000 fill",
      "bit_fade w0 at 2000 00000000 check after the wait",
      "bit_fade w2 at 2000 00000000 check",
      // The first 640 KB from the high copy.
      "bit_fade w1 at 200000 00000000 fill",
      "bit_fade w1 at 200000 00000000 check after the wait",
      // And all again with ones.
      "bit_fade w0 at 2000 ffffffff fill",
      "bit_fade w2 at 2000 ffffffff fill",
      "bit_fade w0 at 2000 ffffffff check after the wait",
      "bit_fade w2 at 2000 ffffffff check",
      "bit_fade w1 at 200000 ffffffff fill",
      "bit_fade w1 at 200000 ffffffff check after the wait",
  };
  EXPECT_EQ(calls, want);
  // Between a window's fill and its check the image never moves to the
  // other copy: the move would overwrite what is waiting there.
  std::vector<uint32_t> places;
  for (uint32_t m : moves) {
    if (places.empty() || places.back() != m) places.push_back(m);
  }
  EXPECT_EQ(places, (std::vector<uint32_t>{0x2000, 0x200000, 0x2000, 0x200000, 0x2000}));
  EXPECT_EQ(v->cur_test, 0);  // row 9 ends the pass
  EXPECT_EQ(v->fade_stage, 0);

  // Bail in the middle: the next run starts from the first round.
  SetUp();
  v->cur_test = 9;
  bail_after = 3;
  run_test();
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(v->fade_stage, 0);
  EXPECT_EQ(v->fade_waited, 0);
  EXPECT_EQ(v->cur_test, 0);

  // A run whose first unit is past window 0 (a selection that took effect
  // between two windows) checks only the windows it filled: window 0 holds
  // whatever the test before left there.
  SetUp();
  v->has_pae = 1;
  v->memmap[2] = {0x100000, 0x140000};
  v->memmap_count = 3;
  v->upper_limit = 0x140000;
  v->cur_test = 9;
  run.cur_window = 2;
  run_test();
  const std::vector<std::string> late = {
      "bit_fade w2 at 2000 00000000 fill",
      "bit_fade w2 at 2000 00000000 check after the wait",
      "bit_fade w1 at 200000 00000000 fill",
      "bit_fade w1 at 200000 00000000 check after the wait",
  };
  ASSERT_GE(calls.size(), late.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + late.size()), late);
  EXPECT_EQ(calls.back(), "bit_fade w1 at 200000 ffffffff check after the wait");
  EXPECT_EQ(v->fade_filled, 0u);
}

TEST_F(Sequencer, RowWithoutRoutineRunsNothing) {
  const TestRoutine saved = tseq[2].run;
  tseq[2].run = nullptr;
  v->cur_test = 2;
  run.cur_window = 0;
  host_image_start = 0x2000;
  unit();
  EXPECT_TRUE(calls.empty());
  tseq[2].run = saved;
}

TEST_F(Sequencer, WindowsAndRunAddressesOfOneTest) {
  v->cur_test = 2;
  EXPECT_EQ(unit(), 0x200000u);  // after window 0: window 1 needs the high copy
  EXPECT_EQ(run.cur_window, 1);
  EXPECT_EQ(calls.size(), 2u);
  host_image_start = 0x200000;
  EXPECT_EQ(unit(), 0x2000u);  // windows 2..31 are empty; back low
  EXPECT_EQ(run.cur_window, 2);
  host_image_start = 0x2000;
  for (int w = 2; w < 31; w++) EXPECT_EQ(unit(), 0x2000u);
  EXPECT_EQ(calls.size(), 4u);  // the empty windows ran nothing
  EXPECT_EQ(unit(), 0x2000u);   // window 31 ends the test
  EXPECT_EQ(run.cur_window, 0);
  EXPECT_EQ(v->cur_test, 3);
  EXPECT_EQ(v->pass_count, 0);
}

// Where window 1 is tested from on small machines: at 2 MB while RAM holds
// a copy there, else at 1 MB, the lowest place above the first 640 KB.
TEST_F(Sequencer, SmallMachineTestsWindowOneFromOneMegabyte) {
  const struct {
    uint32_t end_page;
    uint32_t high;
  } cases[] = {
      {0x21A, 0x200000},  // 2 MB + image + a page: room at 2 MB
      {0x219, 0x100000},  // one page short
      {0x1E0, 0x100000},  // a 2 MB machine (its firmware keeps the top)
      {0x11A, 0x100000},  // just the copy at 1 MB and the page after it
  };
  for (const auto& c : cases) {
    SetUp();
    v->memmap[1] = {0x100, c.end_page};
    v->upper_limit = c.end_page;
    EXPECT_EQ(unit(), c.high) << std::hex << c.end_page;
    EXPECT_EQ(run.cur_window, 1);
  }
}

TEST_F(Sequencer, SmallMachineSkipsWindowOneAndPassesCount) {
  v->memmap[1] = {0x100, 0x118};  // too little above 1 MB for the high copy
  v->upper_limit = 0x118;
  v->cur_test = 8;
  EXPECT_EQ(unit(), 0x2000u);
  EXPECT_EQ(run.cur_window, 2);  // window 1 skipped: the high copy would not fit
  while (run.cur_window != 0) EXPECT_EQ(unit(), 0x2000u);
  EXPECT_EQ(calls.size(), 40u);  // row 8 ran in window 0 only
  EXPECT_EQ(v->cur_test, 0);     // row 8 was the last of the pass
  EXPECT_EQ(v->pass_count, 1);
  EXPECT_EQ(fake::at(10, 56, 5), "    1");
}

TEST_F(Sequencer, APassThatTestedNothingIsNoPass) {
  // Limits over a hole of the map: every window is empty.
  for (int32_t sel : {-1, 4}) {
    SetUp();
    v->sel_test = sel;
    v->lower_limit = v->upper_limit = 0x1000;
    v->cur_test = 8;
    v->pass_count = 5;
    cprint(3, 39, "116K -   64M   63M");
    for (int pass = 0; pass < 3; pass++) {
      unit();
      while (run.cur_window != 0) unit();
    }
    EXPECT_TRUE(calls.empty()) << sel;
    EXPECT_EQ(v->pass_count, 5) << sel;
    EXPECT_EQ(fake::at(10, 56, 5), "    5") << sel;
    EXPECT_EQ(fake::at(3, 39, 29), "range without memory         ") << sel;
    // Memory again: the next pass counts, and the range shows.
    v->lower_limit = 0;
    v->upper_limit = 0x20000;
    v->cur_test = 8;
    unit();
    while (run.cur_window != 0) unit();
    EXPECT_EQ(v->pass_count, 6) << sel;
    EXPECT_EQ(fake::at(3, 39, 29), "   0K -  636K    0K          ") << sel;
  }
  // A new selection's count of -1 starts at 0 even so.
  SetUp();
  v->lower_limit = v->upper_limit = 0x1000;
  v->sel_test = 4;
  v->pass_count = -1;
  unit();
  while (run.cur_window != 0) unit();
  EXPECT_EQ(v->pass_count, 0);
  EXPECT_EQ(fake::at(3, 39, 20), "range without memory");
}

TEST_F(Sequencer, APassTakenUpInTheMiddleIsNoPass) {
  // Default Tests chosen after a single test: the sequence goes on from the
  // test after it, and its end is no pass; the next whole one is.
  v->cur_test = 8;
  v->pass_count = 5;
  v->pass_partial = 1;
  unit();
  while (run.cur_window != 0) unit();
  EXPECT_EQ(v->pass_count, 5);
  EXPECT_EQ(v->pass_partial, 0);
  v->cur_test = 8;
  unit();
  while (run.cur_window != 0) unit();
  EXPECT_EQ(v->pass_count, 6);
  EXPECT_EQ(fake::at(10, 56, 5), "    6");
}

TEST_F(Sequencer, BailEndsTheTestAndSelectionRepeats) {
  v->cur_test = 3;
  bail_after = 1;
  unit();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(v->cur_test, 4);
  EXPECT_EQ(run.cur_window, 0);

  // A selected test counts a pass for each full run of it.
  SetUp();
  v->sel_test = 9;
  v->cur_test = -1;
  v->pass_count = -1;
  bail_after = 0;
  run.test.bail = 1;
  unit();  // the menu's bail right after selecting
  SetUp();
  v->sel_test = 9;
  run_test();
  EXPECT_EQ(v->pass_count, 1);
  EXPECT_EQ(calls.size(), 8u);  // four rounds in windows 0 and 1 each
}

// A pass counts only when each of its tests covered every window: a test
// the operator skipped, or any other bail that ended one, leaves it partial,
// in the sequence and for a selected test alike.
TEST_F(Sequencer, ABailThatEndsATestLeavesThePassUncounted) {
  for (int32_t sel : {-1, 3}) {
    SetUp();
    v->sel_test = sel;
    v->cur_test = sel < 0 ? 8 : 3;  // the last row of the sequence, or the selected one
    v->pass_count = 5;
    bail_after = 1;
    unit();
    EXPECT_EQ(v->pass_count, 5) << sel;
    EXPECT_EQ(fake::at(10, 56, 5), "    5") << sel;
    EXPECT_EQ(v->pass_partial, 0) << sel;  // the next pass starts whole
    // The next whole pass counts.
    bail_after = -1;
    v->cur_test = sel < 0 ? 8 : 3;
    unit();
    while (run.cur_window != 0) unit();
    EXPECT_EQ(v->pass_count, 6) << sel;
  }
}

// A new processor mode starts the running test again from its first
// window, the pass's progress back where the test began, and the pass
// still counts once every window is done.
TEST_F(Sequencer, ANewProcessorModeStartsTheTestAgain) {
  v->cur_test = 8;
  v->pass_count = 2;
  v->pass_tick_count = 40;
  run.test_first_tick = 40;
  unit();  // window 0 whole
  EXPECT_EQ(run.cur_window, 1);
  v->pass_tick_count = 57;
  bail_after = (int)calls.size() + 3;
  bail_retests = true;
  host_image_start = 0x200000;
  EXPECT_EQ(unit(), 0x2000u);  // window 1 cut: back to window 0, low
  EXPECT_EQ(v->cur_test, 8);
  EXPECT_EQ(run.cur_window, 0);
  EXPECT_EQ(v->pass_tick_count, 40);
  EXPECT_EQ(run.retest, 0);
  bail_after = -1;
  host_image_start = 0x2000;
  calls.clear();
  unit();
  EXPECT_EQ(run.cur_window, 1);
  EXPECT_EQ(calls.size(), 40u);  // window 0 again, whole
  while (run.cur_window != 0) unit();
  EXPECT_EQ(v->pass_count, 3);
  EXPECT_EQ(v->cur_test, 0);
}

TEST_F(Sequencer, ProgressEstimate) {
  // Window 0 holds 0x1A..0x9F and 1 MB..512 MB: 1 + 16 chunks; window 1 one more.
  EXPECT_EQ(ticks_of_test(100, 0), 4);
  EXPECT_EQ(ticks_of_test(3, 2), 42);
  find_ticks();
  int32_t chunks = 18, want = 0;
  for (int r = 0; r < 9; r++) want += r == 0 ? 4 : tseq[r].tick_weight * chunks;
  EXPECT_EQ(v->pass_tick_total, want);
  EXPECT_EQ(run.cur_window, 0);
  v->sel_test = 5;
  find_ticks();
  EXPECT_EQ(v->pass_tick_total, 66 * chunks);
}

// The menu asks for a new estimate while the other processors test the
// running unit from its table: counting the windows leaves that table as
// the unit built it, with the limits of its start.
TEST_F(Sequencer, TheEstimateLeavesTheUnitsTableAlone) {
  build_segments(0);
  for (int i = run.segs; i < kMaxSegs; i++) v->test_segs[i] = {0xAAAAAAAA, nullptr, nullptr};
  const Variables before = variables;
  const int32_t segs = run.segs;
  v->lower_limit = 0x1000;  // what a new lower limit of 16 MB leaves
  find_ticks();
  EXPECT_EQ(run.segs, segs);
  EXPECT_EQ(memcmp(v->test_segs, before.test_segs, sizeof before.test_segs), 0);
}

TEST_F(Sequencer, FirstUnitAwayFromTheLowAddressRestarts) {
  run.firsttime = 0;
  host_image_start = 0x10000;
  EXPECT_EQ(unit(), 0xDEADu);
  host_image_start = 0x2000;
  unit();
  EXPECT_EQ(calls.front(), "init");
  EXPECT_EQ(run.firsttime, 1);
  EXPECT_EQ(test_windows[0].first_page, (0x2000u + 0x18000 + 4095) / 4096);
  EXPECT_EQ(test_windows[1].end_page, 0xA0u);  // the first 640 KB
}

// After a UEFI start the places come with the record: the first unit at the
// load address restarts, the run starts at the low place, and window 1 (from
// the high place) reaches up to the low copy's end, above 1 MB here.
TEST_F(Sequencer, PlacesChosenFromTheFirmwaresMapAreWhereTheImageRuns) {
  boot_info.source = kBootUefi;
  boot_info.places = {0x158000, 0x400000, 0x1000};
  run.firsttime = 0;
  host_image_start = 0x100000;
  EXPECT_EQ(unit(), 0xDEADu);
  host_image_start = 0x158000;
  v->cur_test = 2;
  EXPECT_EQ(unit(), 0x400000u);
  EXPECT_EQ(calls.front(), "init");
  EXPECT_EQ(test_windows[0].first_page, 0x170u);
  EXPECT_EQ(test_windows[1].end_page, 0x170u);
  host_image_start = 0x400000;
  EXPECT_EQ(unit(), 0x158000u);
  ASSERT_EQ(run.segs, 2);
  EXPECT_EQ(v->test_segs[1].first_page, 0x100u);
  EXPECT_EQ((uint32_t)v->test_segs[1].end, 0x170000u);
  boot_info = BootInfo{};
  place_low_copy(0x1A);
}

}  // namespace
