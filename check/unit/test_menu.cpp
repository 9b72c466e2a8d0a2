// The configuration menu driven by scripted keys, down to its effects on
// the settings, `bail`, the Test column and the calls it makes, through
// control's open_menu, which acts on what the menu asks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algos/wide_loops.h"
#include "config/menu.h"
#include "config/options.h"
#include "console/keyboard.h"
#include "console_fixture.h"
#include "control/run_keys.h"
#include "errors/error_state.h"
#include "paging/segments.h"
#include "startup/cpus.h"
#include "state/run_state.h"
#include "state/variables.h"

// Collaborators: what the menu asked of them.
namespace {
struct Calls {
  int find_ticks, adj_mem, printpatn, get_menu;
  std::vector<int32_t> ecc;
} calls;
struct Restarted {};
}  // namespace

extern "C" {
int32_t memsz_mode;
int32_t e820_nr;
int32_t beepmode;
void find_ticks() { calls.find_ticks++; }
void adj_mem() { calls.adj_mem++; }
void printpatn() { calls.printpatn++; }
void set_ecc_polling(int32_t setting) { calls.ecc.push_back(setting); }
bool get_menu() {
  calls.get_menu++;
  return false;  // no new timings
}
void restart() { throw Restarted(); }
}

namespace {

// Set-1 make code of a digit key.
uint8_t D(int n) { return (uint8_t)(n == 0 ? 0x0B : 0x01 + n); }
constexpr uint8_t kEnter = 0x1C, kSpace = 0x39, kEsc = 0x01, kM = 0x32, kG = 0x22;

class Menu : public ::testing::Test {
 protected:
  console_test::Console con;
  void SetUp() override {
    con.install();
    calls = Calls{};
    memset(&variables, 0, sizeof variables);
    memset(&error_state, 0, sizeof error_state);
    run_reset();
    v->sel_test = -1;
    v->upper_limit = 8192;
    v->memmap_count = 2;
    v->memmap[0] = {0, 160};
    v->memmap[1] = {256, 8192};
    memsz_mode = 1;
    e820_nr = 3;
    beepmode = 0;
    for (int i = 0; i < kTestRows; i++) tseq[i].err_tally = 0;
  }
  // C was pressed: its release is waiting, then the taps of the script.
  void run(std::initializer_list<uint8_t> taps) {
    con.keys.push_back(0xAE);
    for (uint8_t t : taps) con.tap(t);
    open_menu();
    // The run-time handler takes a release for a press, and Space and Enter
    // lock and unlock the error area there: the menu reads their releases.
    for (uint8_t k : con.keys) EXPECT_TRUE(k != (kSpace | 0x80) && k != (kEnter | 0x80)) << (int)k;
  }
};

TEST_F(Menu, LeavingRestoresTheScreenExactly) {
  for (size_t i = 0; i < 4000; i++) fake::text[i] = (uint8_t)(i * 7 + 3);
  for (int r = 0; r < 25; r++) {
    for (int c = 0; c < 80; c++) set_scrn_buf(r, c, (char)fake::text[2 * (80 * r + c)]);
  }
  std::vector<uint8_t> before(fake::text, fake::text + 4000);
  for (uint8_t leave : {D(0), kEnter, kSpace}) {
    con.keys.push_back(0xAE);
    con.tap(0x12);  // a key that is no choice
    con.tap(leave);
    open_menu();
    // The release of the key that left was read too.
    EXPECT_TRUE(con.keys.empty()) << (int)leave;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), fake::text)) << (int)leave;
    for (int r = 8; r <= 22; r++) {
      for (int c = 16; c <= 45; c++) EXPECT_EQ(get_scrn_buf(r, c), (char)before[2 * (80 * r + c)]);
    }
  }
}

TEST_F(Menu, WindowIsPlainWhileOpen) {
  fake::text[2 * (80 * 8 + 16) + 1] = 0x1F;
  con.keys.push_back(0xAE);  // and then the keys run out with the menu open
  EXPECT_THROW(open_menu(), console_test::KeysRanOut);
  EXPECT_EQ(fake::text[2 * (80 * 8 + 16) + 1], 0x07);
  EXPECT_EQ(fake::at(9, 18, 14), "Configuration:");
  EXPECT_EQ(fake::at(11, 22, 18), "(1) Test Selection");
  EXPECT_EQ(fake::at(20, 22, 12), "(0) Continue");
  EXPECT_EQ(fake::at(8, 15, 32), fake::at(8, 15, 1) + std::string(30, ' ') + fake::at(8, 46, 1));
  EXPECT_EQ(save[0], ' ');
  EXPECT_EQ(save[450], 0x1F);
}

TEST_F(Menu, SelectTestThenDefaultTests) {
  v->cur_test = 4;
  v->pass_count = 2;
  run({D(1), D(3), D(3), kEnter, D(0)});
  EXPECT_EQ(v->sel_test, 3);
  EXPECT_EQ(v->cur_test, -1);
  EXPECT_EQ(v->pass_count, -1);
  EXPECT_EQ(::run.test.bail, 1);
  EXPECT_EQ(calls.find_ticks, 1);
  EXPECT_EQ(fake::at(10, 51, 4), "#3  ");
  EXPECT_EQ(v->pass_partial, 0);
  // Default Tests: test 3 may finish its unit, and the sequence that goes on
  // after it is no whole pass.
  run({D(1), D(1), D(0)});
  EXPECT_EQ(v->sel_test, -1);
  EXPECT_EQ(::run.test.bail, 1);
  EXPECT_EQ(fake::at(10, 51, 4), " Std");
  EXPECT_EQ(v->pass_partial, 1);
}

TEST_F(Menu, TestSelectionKeys) {
  const struct {
    int32_t sel_before;
    std::vector<uint8_t> keys;  // after "(1) Test Selection"
    int32_t sel_after;
    int32_t bail_after;
    bool counts_reset;
    const char* column;  // Test column afterwards, or "" for untouched
  } cases[] = {
      {9, {D(1)}, -1, 1, false, " Std"},  // the bit fade test stops at once
      {10, {D(1)}, -1, 1, false, " Std"},
      {-1, {D(2)}, -1, 1, false, ""},  // skip the current test
      {-1, {D(4)}, 9, 1, true, "#9  "},
      {9, {D(4)}, 9, 1, false, "#9  "},  // the same selection keeps its counts
      {-1, {D(5)}, 10, 1, true, "#10 "},
      {5, {D(3), D(1), D(1), kEnter}, 5, 1, false, "#5  "},  // 11: no such test
      {-1, {D(3), D(1), D(0), kEnter}, 10, 1, true, "#10 "},
      {-1, {D(3), D(0), kEnter}, 0, 1, true, "#0  "},
      {5, {D(3), D(5), kEnter}, 5, 1, false, "#5  "},
      {-1, {kEnter, kEsc, D(0)}, -1, 0, false, ""},  // only 0 and Space leave
      {-1, {kSpace}, -1, 0, false, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    v->sel_test = c.sel_before;
    v->cur_test = 7;
    v->pass_count = 7;
    cprint(10, 51, "....");
    con.keys.push_back(0xAE);
    con.tap(D(1));
    for (uint8_t k : c.keys) con.tap(k);
    con.tap(D(0));
    open_menu();
    EXPECT_EQ(v->sel_test, c.sel_after) << c.sel_before << " " << c.keys.size();
    EXPECT_EQ(::run.test.bail, c.bail_after) << c.sel_before;
    EXPECT_EQ(v->cur_test, c.counts_reset ? -1 : 7) << c.sel_before;
    EXPECT_EQ(v->pass_count, c.counts_reset ? -1 : 7) << c.sel_before;
    EXPECT_EQ(fake::at(10, 51, 4), *c.column ? c.column : "....") << c.sel_before;
  }
}

TEST_F(Menu, TestNumberPromptStaysInTheWindow) {
  fake::text[2 * (80 * 12 + 46)] = '|';
  con.keys.push_back(0xAE);
  con.tap(D(1));
  con.tap(D(3));
  for (int i = 0; i < 8; i++) con.tap(D(1));
  EXPECT_THROW(open_menu(), console_test::KeysRanOut);
  EXPECT_EQ(fake::at(12, 21, 26), "Test Number [0-10]:111111|");
}

TEST_F(Menu, AddressLimits) {
  constexpr uint8_t kX = 0x2D, kF = 0x21;
  const uint8_t any = 0x12;  // the key that dismisses a refusal
  const struct {
    std::vector<uint8_t> keys;  // after "(2) Address Range"
    uint32_t lower, upper;
    int32_t bail_after;
    uint32_t upper_before;
  } cases[] = {
      {{D(1), D(1), D(6), kM, kEnter}, 4096, 8192, 1},    // 16m as the lower limit
      {{D(1), D(3), D(2), kM, kEnter, any}, 0, 8192, 0},  // 32m: not below the upper
      {{D(2), D(1), D(6), kM, kEnter}, 0, 4096, 1},
      {{D(2), D(0), kEnter, any}, 0, 8192, 0},  // 0: not above the lower
      // Beyond the map but holding some of it: taken as typed.
      {{D(2), D(1), kG, kEnter}, 0, 262144, 1},
      // Beyond the 64 GB the tester reaches: the top of what it reaches.
      {{D(2), D(9), D(9), D(9), D(9), D(9), D(9), D(9), D(9), D(9), D(9), D(9), D(9), D(9), D(9),
        kEnter},
       0,
       0x1000000,
       1},
      // Ranges that hold no memory of the map, inside or above it.
      {{D(1), D(6), D(4), D(0), 0x25, kEnter, any}, 0, 256, 0, 256},  // 640 KB..1 MB
      {{D(1), D(0), kX, kF, kF, kF, kF, kF, kF, kF, kF, kEnter, any}, 0, 8192, 0},
      {{D(0)}, 0, 8192, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.upper_before) v->upper_limit = c.upper_before;
    con.keys.push_back(0xAE);
    con.tap(D(2));
    for (uint8_t k : c.keys) con.tap(k);
    con.tap(D(0));
    open_menu();
    EXPECT_EQ(v->lower_limit, c.lower) << c.keys.size();
    EXPECT_EQ(v->upper_limit, c.upper) << c.keys.size();
    EXPECT_EQ(::run.test.bail, c.bail_after) << c.keys.size();
    int derived = c.keys.size() > 1 ? 1 : 0;
    EXPECT_EQ(calls.adj_mem, derived);
    EXPECT_EQ(calls.find_ticks, derived);
  }
}

// Limits above 64 GB on a 70 GB machine: taken where the processor's
// physical addresses reach them, with the T suffix too, an upper limit past
// the reach standing for it; at PAE's 36 bits, memory above 64 GB holds
// nothing to test.
TEST_F(Menu, LimitsAbove64GbFollowTheAddressWidth) {
  constexpr uint8_t kT = 0x14;
  const struct {
    uint32_t bits;
    std::vector<uint8_t> keys;
    uint32_t lower, upper;
  } cases[] = {
      {40, {D(1), D(6), D(5), kG, kEnter}, 0x1040000, 0x1180000},  // lower=65g
      {40, {D(2), D(2), kT, kEnter}, 0, 0x10000000},               // upper=2t: 1 TB
      {36, {D(1), D(6), D(5), kG, kEnter, 0x12}, 0, 0x1180000},    // refused
      {36, {D(2), D(2), kT, kEnter}, 0, 0x1000000},                // 64 GB
  };
  for (const auto& c : cases) {
    SetUp();
    v->has_pae = 1;
    set_address_bits(c.bits);
    v->memmap[2] = {0x100000, 0x1180000};
    v->memmap_count = 3;
    v->upper_limit = 0x1180000;
    con.keys.push_back(0xAE);
    con.tap(D(2));
    for (uint8_t k : c.keys) con.tap(k);
    con.tap(D(0));
    open_menu();
    EXPECT_EQ(v->lower_limit, c.lower) << c.bits << " " << c.keys.size();
    EXPECT_EQ(v->upper_limit, c.upper) << c.bits << " " << c.keys.size();
  }
  set_address_bits(0);
}

TEST_F(Menu, ARangeWithoutMemoryIsRefusedWithAMessage) {
  // The upper limit already beyond the map, as 1g leaves it on 32 MB.
  v->upper_limit = 262144;
  con.keys.push_back(0xAE);
  con.tap_all({D(2), D(1), D(3), D(0), D(0), kM, kEnter});
  EXPECT_THROW(open_menu(), console_test::KeysRanOut);
  EXPECT_EQ(fake::at(16, 20, 21), "No memory to test in ");
  EXPECT_EQ(fake::at(17, 20, 21), "that range: not taken");
  EXPECT_EQ(v->lower_limit, 0u);
  EXPECT_EQ(::run.test.bail, 0);
  // Above 4 GB only a processor with PAE reaches memory.
  SetUp();
  v->memmap[2] = {0x100000, 0x140000};
  v->memmap_count = 3;
  v->upper_limit = 0x140000;
  for (int32_t pae : {0, 1}) {
    v->has_pae = pae;
    v->lower_limit = 0;
    ::run.test.bail = 0;
    con.keys.push_back(0xAE);
    con.tap_all({D(2), D(1), D(4), kG, kEnter});
    if (!pae) con.tap(0x12);
    con.tap(D(0));
    open_menu();
    EXPECT_EQ(v->lower_limit, pae ? 0x100000u : 0u) << pae;
    EXPECT_EQ(::run.test.bail, pae) << pae;
  }
}

TEST_F(Menu, EscapeLeavesANumberEntryWithTheOldValue) {
  v->lower_limit = 300;
  v->sel_test = 5;
  v->cur_test = 7;
  cprint(10, 51, "#5  ");
  const std::vector<uint8_t> entries[] = {
      {D(2), D(1), D(1), D(6), kM, kEsc},  // lower limit
      {D(2), D(2), D(8), kEsc},            // upper limit
      {D(1), D(3), D(2), kEsc},            // test number
  };
  for (const auto& keys : entries) {
    con.keys.push_back(0xAE);
    for (uint8_t k : keys) con.tap(k);
    // Back in the main menu, whose 0 leaves.
    con.tap(D(0));
    open_menu();
    EXPECT_EQ(v->lower_limit, 300u);
    EXPECT_EQ(v->upper_limit, 8192u);
    EXPECT_EQ(v->sel_test, 5);
    EXPECT_EQ(v->cur_test, 7);
    EXPECT_EQ(::run.test.bail, 0);
    EXPECT_EQ(calls.adj_mem + calls.find_ticks, 0);
    EXPECT_EQ(fake::at(10, 51, 4), "#5  ");
  }
}

TEST_F(Menu, LimitPromptShowsTheCurrentValue) {
  v->lower_limit = 4096;
  con.keys.push_back(0xAE);
  con.tap(D(2));
  con.tap(D(1));
  EXPECT_THROW(open_menu(), console_test::KeysRanOut);
  EXPECT_EQ(fake::at(10, 20, 13), "Lower Limit: ");
  EXPECT_EQ(fake::at(12, 20, 14), "Current:   16M");
  EXPECT_EQ(fake::at(14, 20, 5), "New: ");
}

TEST_F(Menu, TestAllMemoryTakesTheEndOfTheMap) {
  v->lower_limit = 300;
  v->upper_limit = 400;
  run({D(2), D(3), D(0)});
  EXPECT_EQ(v->lower_limit, 0u);
  EXPECT_EQ(v->upper_limit, 8192u);
  EXPECT_EQ(::run.test.bail, 1);
  // No map yet: the upper limit stays.
  v->memmap_count = 0;
  v->upper_limit = 400;
  run({D(2), D(3), D(0)});
  EXPECT_EQ(v->upper_limit, 400u);
}

// The log says where the run tests once the limits change, and only then:
// a refused range, an entry left with Escape or the whole map asked for
// again leave the range as it was.
TEST_F(Menu, ChangedLimitsGetALogLine) {
  const uint8_t any = 0x12;
  const struct {
    std::vector<uint8_t> keys;  // after "(2) Address Range"
    uint32_t lower_before, upper_before;
    std::string line;  // "" for none
  } cases[] = {
      {{D(1), D(1), D(6), kM, kEnter},
       0,
       8192,
       "{\"ev\":\"limits\",\"tested\":[\"0x0000000001000000\",\"0x0000000002000000\"],"
       "\"mem_kb\":400,\"pass\":2}\r\n"},
      {{D(3)},
       300,
       400,
       "{\"ev\":\"limits\",\"tested\":[\"0x0000000000000000\",\"0x0000000002000000\"],"
       "\"mem_kb\":400,\"pass\":2}\r\n"},
      {{D(1), D(1), D(3), D(0), D(0), kM, kEnter, any}, 0, 262144, ""},  // refused
      {{D(1), D(1), D(6), kM, kEsc}, 0, 8192, ""},
      {{D(3)}, 0, 8192, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    serial_cons = 1;
    serial_log = 1;
    v->lower_limit = c.lower_before;
    v->upper_limit = c.upper_before;
    v->range_pages = 100;  // adj_mem is a stand-in here
    v->pass_count = 2;
    con.sent.clear();
    con.keys.push_back(0xAE);
    con.tap(D(2));
    for (uint8_t k : c.keys) con.tap(k);
    con.tap(D(0));
    open_menu();
    EXPECT_EQ(con.sent, c.line) << c.keys.size() << " " << c.lower_before;
  }
  serial_cons = 0;
  serial_log = 0;
}

TEST_F(Menu, MemorySizingRestarts) {
  const struct {
    int16_t e820;
    int32_t mode_before;
    int32_t mark_row;
    uint8_t key;
    int32_t mode_after;
  } cases[] = {
      {3, 1, 11, D(3), 3}, {3, 3, 13, D(2), 2},
      {3, 2, 12, D(1), 1}, {0, 1, 11, D(2), 2},  // no E820 table: 2 is still taken
      {0, 3, 12, D(3), 3},
  };
  for (const auto& c : cases) {
    SetUp();
    e820_nr = c.e820;
    memsz_mode = c.mode_before;
    con.keys.push_back(0xAE);
    con.tap(D(3));
    con.tap(c.key);
    EXPECT_THROW(open_menu(), Restarted);
    EXPECT_EQ(memsz_mode, c.mode_after);
    EXPECT_EQ(fake::at(c.mark_row, 21, 1), ">");
    EXPECT_EQ(fake::at(11, 22, 14), "(1) BIOS - Std");
    EXPECT_EQ(fake::at(12, 22, 14), c.e820 ? "(2) BIOS - All" : "(3) Probe     ");
  }
  run({D(3), D(0), D(0)});
  EXPECT_EQ(memsz_mode, 3);
}

TEST_F(Menu, ErrorSummaryListsTheTallies) {
  tseq[0].err_tally = 5;
  tseq[10].err_tally = 12345;
  con.keys.push_back(0xAE);
  con.tap(D(4));
  EXPECT_THROW(open_menu(), console_test::KeysRanOut);
  EXPECT_EQ(fake::at(9, 18, 23), "Test: 0   Errors: 5    ");
  EXPECT_EQ(fake::at(19, 18, 23), "Test: 10  Errors: 12345");
  run({D(4), 0x12, D(0)});  // any key ends the summary
}

TEST_F(Menu, ReportModes) {
  const struct {
    uint8_t key;
    int32_t mode_after;
    int32_t beep_after;
    int patterns;
  } cases[] = {
      {D(1), 0, 0, 0}, {D(2), 1, 0, 1}, {D(3), 2, 0, 0}, {D(4), 2, 1, 0}, {D(0), 2, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    error_state.err_mode = 2;
    error_state.line_open = 1;
    run({D(5), c.key, D(0)});
    EXPECT_EQ(error_state.err_mode, c.mode_after) << (int)c.key;
    EXPECT_EQ(beepmode, c.beep_after) << (int)c.key;
    EXPECT_EQ(calls.printpatn, c.patterns) << (int)c.key;
    EXPECT_EQ(error_state.line_open, c.key == D(1) ? 0 : 1);
  }
  beepmode = 1;
  run({D(5), D(4), D(0)});
  EXPECT_EQ(beepmode, 0);
}

TEST_F(Menu, ReportModeMarks) {
  error_state.err_mode = 1;
  beepmode = 1;
  con.keys.push_back(0xAE);
  con.tap(D(5));
  EXPECT_THROW(open_menu(), console_test::KeysRanOut);
  EXPECT_EQ(fake::at(9, 18, 14), "Printing Mode:");
  for (int r = 11; r <= 15; r++) EXPECT_EQ(fake::at(r, 21, 1), r == 12 || r == 14 ? ">" : " ");
}

// The wide loops' item: shown and marked as the processor and the current
// set say, toggling the set, the option a restart reads and the screen's
// marker (row 4, column 76); without SSE2 the key is no choice and the
// selection window's 0 leaves as ever.
TEST_F(Menu, WideLoopsSwitch) {
  const struct {
    uint8_t able, wide_before, wide_after;
    const char* item;  // row 16 of the window
    const char* mark;
    const char* tag;
  } cases[] = {
      {1, 1, 0, "(6) Wide Loops", ">", "    "},
      {1, 0, 1, "(6) Wide Loops", " ", "SSE2"},
      {0, 0, 0, "(0) Continue  ", " ", "...."},
  };
  for (const auto& c : cases) {
    SetUp();
    for (int i = 0; i < 4; i++) set_scrn_buf(4, 76 + i, '.');
    for (int i = 0; i < 4; i++) fake::text[2 * (80 * 4 + 76 + i)] = '.';
    wide_able = c.able;
    wide_loops = c.wide_before;
    wide_off = !c.wide_before;
    con.keys.push_back(0xAE);
    con.tap(D(1));
    EXPECT_THROW(open_menu(), console_test::KeysRanOut);
    EXPECT_EQ(fake::at(16, 22, 14), c.item);
    EXPECT_EQ(fake::at(16, 21, 1), c.mark);
    EXPECT_EQ(fake::at(16 + c.able, 22, 12), "(0) Continue");
    // The switch goes back to the main menu; without it 6 is no choice, and
    // the selection's 0 leaves first.
    if (c.able) {
      run({D(1), D(6), D(0)});
    } else {
      run({D(1), D(6), D(0), D(0)});
    }
    EXPECT_TRUE(con.keys.empty());
    EXPECT_EQ(wide_loops, c.wide_after);
    EXPECT_EQ(wide_off, c.able ? (uint32_t)!c.wide_after : 1u);
    EXPECT_EQ(fake::at(4, 76, 4), c.tag);
    EXPECT_EQ(v->sel_test, -1);
  }
  wide_able = 0;
  wide_loops = 0;
  wide_off = 0;
}

TEST_F(Menu, EccModes) {
  run({D(6), D(1), D(6), D(2), D(6), D(3), D(6), D(0), D(0)});
  EXPECT_EQ(calls.ecc, (std::vector<int32_t>{-1, 1, 0}));
}

// P chooses how the processors share the tests: a new mode starts the
// running test again in it, from its first window; the mode already chosen
// changes nothing.
TEST_F(Menu, ProcessorModes) {
  constexpr uint8_t kP = 0x19;
  const struct {
    int32_t before;
    uint8_t key;
    int32_t after;
    bool bail;
  } cases[] = {
      {kCpuParallel, D(2), kCpuRoundRobin, true},    {kCpuRoundRobin, D(3), kCpuSingle, true},
      {kCpuSingle, D(1), kCpuParallel, true},        {kCpuParallel, D(1), kCpuParallel, false},
      {kCpuRoundRobin, D(0), kCpuRoundRobin, false},
  };
  for (const auto& c : cases) {
    SetUp();
    cpu_table.count = 4;
    cpu_choice.mode = c.before;
    con.keys.push_back(0xAE);
    for (uint8_t k : {kP, c.key, D(0)}) con.tap(k);
    MenuOutcome out = get_config();
    EXPECT_EQ(cpu_choice.mode, c.after) << c.before << " key " << (int)c.key;
    EXPECT_FALSE(out.bail) << c.before << " key " << (int)c.key;
    EXPECT_EQ(out.retest, c.bail) << c.before << " key " << (int)c.key;
    EXPECT_EQ(out.re_estimate, c.bail) << c.before << " key " << (int)c.key;
  }
  cpu_choice.mode = kCpuParallel;
  cpu_table.count = 1;
}

// Where one processor tests there is nothing to choose: no P item, and P
// is no key of the menu.
TEST_F(Menu, ProcessorsOnlyWhereThereIsAChoice) {
  constexpr uint8_t kP = 0x19;
  const struct {
    int32_t found, limit;
    bool offered;
  } cases[] = {{1, 0, false}, {4, 1, false}, {4, 0, true}, {4, 2, true}};
  for (const auto& c : cases) {
    SetUp();
    cpu_table.count = c.found;
    cpu_choice.limit = c.limit;
    if (!c.offered) {
      // P, then Continue: the menu is left at once, nothing changed.
      con.keys.push_back(0xAE);
      for (uint8_t k : {kP, D(0)}) con.tap(k);
      MenuOutcome out = get_config();
      EXPECT_TRUE(con.keys.empty()) << c.found << " limit " << c.limit;
      EXPECT_FALSE(out.bail);
      EXPECT_EQ(cpu_choice.mode, kCpuParallel);
      SetUp();
    }
    con.keys.push_back(0xAE);
    EXPECT_THROW(open_menu(), console_test::KeysRanOut);
    EXPECT_EQ(fake::at(21, 22, 14), c.offered ? "(P) Processors" : std::string(14, ' '))
        << c.found << " limit " << c.limit;
  }
  cpu_table.count = 1;
  cpu_choice.limit = 0;
}

// The menu itself asks the run for what it needs and calls nothing of the
// run's control: the outcome says it, open_menu acts.  New limits also make
// the pass a partial one: the tests before ran over the old ones.
TEST_F(Menu, OutcomeTellsTheRunWhatToDo) {
  constexpr uint8_t kP = 0x19;
  const struct {
    std::vector<uint8_t> keys;
    MenuOutcome out;
    bool partial;
  } cases[] = {
      {{D(0)}, {false, false, false, false, false, false}, false},
      {{D(1), D(2), D(0)},
       {true, false, false, false, false, false},
       false},  // skip the current test
      {{D(1), D(4), D(0)}, {true, true, false, false, false, false}, false},  // bit fade test
      {{D(1), D(1), D(0)},
       {false, true, false, false, false, false},
       false},  // default tests, already
      {{D(2), D(3), D(0)}, {true, true, false, false, false, false}, true},  // all memory
      {{D(2), D(1), D(1), D(6), kM, kEnter, D(0)}, {true, true, false, false, false, false}, true},
      {{D(2), D(2), D(0), kEnter, 0x12, D(0)}, {false, true, false, false, false, false}, false},
      {{kP, D(3), D(0)},
       {false, true, false, false, true, false},
       false},                                                           // another processor mode
      {{D(7)}, {false, false, true, false, false, false}, false},        // restart
      {{D(3), D(3)}, {false, false, true, false, false, false}, false},  // probe: restart
      {{D(8)}, {false, false, false, true, false, false}, false},        // terminal redraw
      {{0x13}, {false, false, false, false, false, true}, false},        // result code
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SetUp();
    cpu_table.count = 4;  // P is offered only where there is a choice
    con.keys.push_back(0xAE);
    for (uint8_t k : cases[i].keys) con.tap(k);
    MenuOutcome out = get_config();
    cpu_table.count = 1;
    const MenuOutcome& want = cases[i].out;
    EXPECT_EQ(out.bail, want.bail) << "case " << i;
    EXPECT_EQ(out.re_estimate, want.re_estimate) << "case " << i;
    EXPECT_EQ(out.restart, want.restart) << "case " << i;
    EXPECT_EQ(out.redraw, want.redraw) << "case " << i;
    EXPECT_EQ(out.retest, want.retest) << "case " << i;
    EXPECT_EQ(v->pass_partial != 0, cases[i].partial) << "case " << i;
    EXPECT_EQ(out.result_code, want.result_code) << "case " << i;
    EXPECT_EQ(::run.test.bail, 0) << "case " << i;
    EXPECT_EQ(calls.find_ticks, 0) << "case " << i;
  }
}

TEST_F(Menu, WithTheSerialConsoleOnlyKeyboardKeysHaveReleasesToRead) {
  serial_cons = 1;
  // From the keyboard: the release of the Space that leaves is read.
  run({kSpace});
  EXPECT_TRUE(con.keys.empty());
  // From the terminal: no release comes, and none is waited for beyond the
  // one poll that takes the 0.
  con.serial = {'c', 0, ' '};
  check_input();
  serve_key_requests();
  EXPECT_TRUE(con.serial.empty());
  EXPECT_EQ(slock, 0);
}

TEST_F(Menu, RestartRefreshAndAdvancedOptions) {
  con.keys.push_back(0xAE);
  con.tap(D(7));
  EXPECT_THROW(open_menu(), Restarted);

  serial_cons = 1;
  cprint(3, 0, "status");
  std::vector<uint8_t> before(fake::text, fake::text + 4000);
  con.sent.clear();
  run({D(8)});
  EXPECT_TRUE(std::equal(before.begin(), before.end(), fake::text));
  EXPECT_NE(con.sent.find("\x1b[4;1Hstatus"), std::string::npos);

  run({D(9), D(9), D(0)});
  EXPECT_EQ(calls.get_menu, 2);
}

}  // namespace
