// The reporters: error line layout, repeat folding, report modes, colour,
// header, tallies and the ECC and parity lines.
#include <gtest/gtest.h>
#include <string.h>

#include "console/hooks.h"
#include "console/screen.h"
#include "console/serial.h"
#include "errors/badram.h"
#include "errors/error.h"
#include "errors/error_lock.h"
#include "errors/error_state.h"
#include "errors/progress.h"
#include "fakes/fake_hw.h"
#include "paging/windows.h"
#include "state/variables.h"

// Stand-ins for the keyboard handler and the ECC poll.  A look at the keys
// may open the menu or a restart's request; it must hold no lock.
static int input_polls;
static int polls_under_lock;
extern "C" void check_input() {
  input_polls++;
  if (error_lock_mine() || screen_lock_mine()) polls_under_lock++;
}
extern "C" void poll_errors() {}

namespace {

class Errors : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    clear_screen_buf();
    serial_cons = 0;
    slock = 0;
    memset(&variables, 0, sizeof variables);
    memset(&error_state, 0, sizeof error_state);
    v->err_line = 13;
    for (int32_t i = 0; i < kTestRows; i++) tseq[i].err_tally = 0;
    error_reset();
    beepmode = 0;
    paged_window = 1;
    input_polls = 0;
    polls_under_lock = 0;
  }
};

std::string line(int r) { return fake::row(r); }
std::string pad(const std::string& s) { return s + std::string(80 - s.size(), ' '); }
// A line of the first processor: its number ends the row, in the Cpu column.
std::string pad_cpu0(const std::string& s) { return pad(s).replace(79, 1, "0"); }

// A row of 80 blanks with texts laid at their columns.
std::string laid(std::initializer_list<std::pair<int, const char*>> items) {
  std::string r(80, ' ');
  for (const auto& [col, text] : items) r.replace(col, strlen(text), text);
  return r;
}

TEST_F(Errors, LineLayout) {
  const struct {
    uint32_t window;  // slice seen at 2..4 GB
    uint32_t addr;
    const char* page_to_mb;  // columns 11-33
  } cases[] = {
      {1, 0x00123678, "00000123678 -     1.1MB"}, {1, 0x00180000, "00000180000 -     1.5MB"},
      {1, 0x00000004, "00000000004 -     0.0MB"}, {1, 0xFFFFFFFC, "000fffffffc -  4095.9MB"},
      {2, 0xC0000000, "00140000000 -  5120.0MB"}, {31, 0xFFFFFFFC, "00ffffffffc - 65535.9MB"},
  };
  for (const auto& c : cases) {
    SetUp();
    paged_window = c.window;
    v->cur_test = 2;
    v->pass_count = 7;
    error(c.addr, 0xFFFFFFFF, 0xFFFFFEFF);
    EXPECT_EQ(v->err_line, 14);
    EXPECT_EQ(line(14), pad_cpu0(std::string("  2     7  ") + c.page_to_mb +
                                 "  ffffffff  fffffeff  00000100      1"))
        << std::hex << c.addr;
  }
}

TEST_F(Errors, HeaderOnlyWithTheFirstFailure) {
  error(0x1000, 0, 1);
  EXPECT_EQ(
      line(12),
      pad("Tst  Pass   Failing Address          Good       Bad     Err-Bits  Count Chan Cpu"));
  EXPECT_EQ(
      line(13),
      pad("---  ----  -----------------------  --------  --------  --------  ----- ---- ---"));
  for (int c = 0; c < 80; c++) fake::text[2 * (80 * 12 + c)] = '.';
  error(0x2000, 0, 1);
  EXPECT_EQ(line(12), std::string(80, '.'));
  EXPECT_EQ(v->err_line, 15);
}

TEST_F(Errors, RepeatsFoldIntoTheCurrentLine) {
  error(0x1000, 0, 1);
  error(0x1000, 0, 1);
  error(0x1000, 0xF0, 0xF1);  // same address, same failing bit
  EXPECT_EQ(v->err_line, 14);
  EXPECT_EQ(ecount, 3);
  EXPECT_EQ(fake::at(14, 66, 5), "    3");
  EXPECT_EQ(fake::at(14, 36, 8), "00000000");  // the first report's values stay
  EXPECT_EQ(error_state.err_count, 3);
  EXPECT_EQ(fake::at(10, 63, 6), "     3");

  error(0x1000, 0, 2);  // other bits: a new line
  EXPECT_EQ(v->err_line, 15);
  EXPECT_EQ(fake::at(15, 66, 5), "    1");
  error(0x1004, 0, 2);  // other address: a new line
  EXPECT_EQ(v->err_line, 16);
}

// At 2 to 4 GB one view address is a different word in every slice: here
// 0x88000100 is physical 0x88000100 with slice 1 mapped and 0x108000100 with
// slice 2.  A repeat is the same physical word.
TEST_F(Errors, RepeatsFoldByPhysicalWord) {
  paged_window = 1;
  error(0x88000100, 0, 0x10);
  paged_window = 2;
  error(0x88000100, 0, 0x10);
  EXPECT_EQ(v->err_line, 15);
  EXPECT_EQ(fake::at(14, 11, 11), "00088000100");
  EXPECT_EQ(fake::at(15, 11, 11), "00108000100");
  EXPECT_EQ(fake::at(14, 66, 5), "    1");
  error(0x88000100, 0xFF, 0xEF);  // the word at 4.1 GB again
  EXPECT_EQ(v->err_line, 15);
  EXPECT_EQ(fake::at(15, 66, 5), "    2");
  paged_window = 1;
  error(0x88000100, 0, 0x10);
  EXPECT_EQ(v->err_line, 16);
  EXPECT_EQ(fake::at(16, 11, 11), "00088000100");
}

const char kHighNote[] = "Errors above 4 GB, left out of badram=:";

std::string high_note(const char* count) { return laid({{0, kHighNote}, {40, count}}); }

// The pattern table holds physical addresses; a word above 4 GB, which no
// 32-bit pattern can name, stays out of it and is counted on a note line.
TEST_F(Errors, PatternsNameOnlyPhysicalWordsBelow4Gb) {
  void (*const reporters[])(uint32_t) = {
      [](uint32_t a) { error(a, 0, 0x10); },
      [](uint32_t a) { ad_err2(a, a ^ 0x10); },
  };
  for (auto report : reporters) {
    SetUp();
    error_state.err_mode = 1;
    paged_window = 2;
    report(0x88000100);  // 4.1 GB: not a pattern of the word at 2.1 GB
    EXPECT_EQ(error_state.patn_count, 0);
    EXPECT_EQ(v->err_line, 14);
    EXPECT_EQ(line(14), high_note("1"));
    report(0x80000000);          // exactly 4 GB
    EXPECT_EQ(v->err_line, 14);  // the current note counts on
    EXPECT_EQ(line(14), high_note("2"));

    paged_window = 1;
    report(0x88000100);
    report(0xFFFFFFFC);  // the last word below 4 GB
    EXPECT_EQ(v->err_line, 18);
    EXPECT_EQ(line(15).substr(0, 28), "badram=0x88000100,0xfffffffc");
    EXPECT_EQ(line(16), high_note("2"));
    EXPECT_EQ(line(17).substr(0, 51), "badram=0x88000100,0xfffffffc,0xfffffffc,0xfffffffc ");
    EXPECT_EQ(line(18), high_note("2"));

    // After a line of another kind the note starts again below it.
    ad_err1(0x1000, 0x40, 1, 0);
    paged_window = 2;
    report(0x80001000);
    EXPECT_EQ(v->err_line, 20);
    EXPECT_EQ(line(20), high_note("3"));
    EXPECT_EQ(error_state.err_count, 6);
  }
  // Other modes record the same and print nothing of it.
  SetUp();
  error_state.err_mode = 0;
  paged_window = 2;
  error(0x88000100, 0, 0x10);
  EXPECT_EQ(error_state.patn_count, 0);
  EXPECT_EQ(high_errs, 1);
  EXPECT_EQ(v->err_line, 14);
  // A restart forgets them with the table.
  error_reset();
  EXPECT_EQ(high_errs, 0);
  v->err_line = 13;
  printpatn();
  EXPECT_EQ(v->err_line, 13);
}

TEST_F(Errors, IgnoredAddressesLeaveEverythingAlone) {
  v->cur_test = 3;
  for (uint32_t a : {0x410u, 0x4E0u}) error(a, 0, 1);
  EXPECT_EQ(error_state.err_count, 0);
  EXPECT_EQ(error_state.patn_count, 0);
  EXPECT_EQ(tseq[3].err_tally, 0);
  EXPECT_EQ(v->err_line, 13);
  for (int r = 0; r < 25; r++) EXPECT_EQ(line(r), std::string(80, ' ')) << r;

  ad_err2(0x410, 0);  // the own-address test reports them all the same
  EXPECT_EQ(error_state.err_count, 1);
  EXPECT_EQ(error_state.patn_count, 1);
  EXPECT_EQ(fake::at(14, 11, 11), "00000000410");
}

// What one report leaves behind in each mode.
TEST_F(Errors, ReportModes) {
  struct Case {
    int32_t mode;
    void (*report)();
    int32_t lines;     // new rows in the error area
    const char* text;  // start of the last one
    int32_t patterns;
  };
  const Case cases[] = {
      {0, [] { error(0x2000, 0, 8); }, 1, "  0     0  00000002000", 1},
      {1, [] { error(0x2000, 0, 8); }, 1, "badram=0x00002000,0xfffffffc", 1},
      {2, [] { error(0x2000, 0, 8); }, 0, "", 1},
      {0, [] { ad_err2(0x2000, 8); }, 1, "  0     0  00000002000", 1},
      {1, [] { ad_err2(0x2000, 8); }, 1, "badram=0x00002000,0xfffffffc", 1},
      {2, [] { ad_err2(0x2000, 8); }, 0, "", 1},
      {0, [] { mv_error(0x2000, 0, 8); }, 1, "  0     0  00000002000", 0},
      {1, [] { mv_error(0x2000, 0, 8); }, 1, "  0     0  00000002000", 0},
      {2, [] { mv_error(0x2000, 0, 8); }, 0, "", 0},
      {1, [] { ad_err1(0x2000, 0x40, 8, 0); }, 1, "  0     0  00000002000", 0},
      {2, [] { ad_err1(0x2000, 0x40, 8, 0); }, 0, "", 0},
      {1, [] { print_ecc_err(0x2, 0, 0, 0, 0); }, 1, "  0     0  00000002000", 0},
      {2, [] { print_ecc_err(0x2, 0, 0, 0, 0); }, 0, "", 0},
      {1, [] { parity_err(0x2000, 0); }, 1, "  0     0  00000002000", 0},
      {2, [] { parity_err(0x2000, 0); }, 0, "", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    error_state.err_mode = c.mode;
    c.report();
    EXPECT_EQ(error_state.err_count, 1) << c.mode << " " << c.text;
    EXPECT_EQ(v->err_line, 13 + c.lines) << c.mode << " " << c.text;
    EXPECT_EQ(error_state.patn_count, c.patterns) << c.mode << " " << c.text;
    if (c.lines) EXPECT_EQ(line(v->err_line).substr(0, strlen(c.text)), c.text) << c.mode;
    // Counts only: the status line waits for the next tick.
    if (c.mode == 2) EXPECT_EQ(line(10), std::string(80, ' '));
  }
}

TEST_F(Errors, PatternModeReprintsOnlyWhenTheTableChanged) {
  error_state.err_mode = 1;
  error(0x2000, 0, 8);
  error(0x2000, 0, 4);  // already covered
  EXPECT_EQ(v->err_line, 14);
  error(0x8000, 0, 4);
  EXPECT_EQ(v->err_line, 15);
  EXPECT_EQ(line(15).substr(0, 51), "badram=0x00002000,0xfffffffc,0x00008000,0xfffffffc ");
  EXPECT_EQ(fake::at(10, 63, 6), "     3");
}

TEST_F(Errors, CurrentLineInRedOverTheWholeRow) {
  for (int c = 0; c < 80; c++) fake::text[2 * (80 * 14 + c) + 1] = 0x1F;
  error(0x1000, 0, 1);
  for (int c = 0; c < 80; c++) EXPECT_EQ(fake::text[2 * (80 * 14 + c) + 1], 0x47) << c;
  // Before the first line the current row is the header's rule: left alone.
  SetUp();
  error_state.err_count = 1;
  show_counts();
  for (int c = 0; c < 80; c++) EXPECT_EQ(fake::text[2 * (80 * 13 + c) + 1], 0x07) << c;
}

TEST_F(Errors, ReporterDetails) {
  v->cur_test = 1;
  v->pass_count = 12345;
  ad_err1(0x3000, 0x100, 0xDEAD, 0xBEEF);
  EXPECT_EQ(line(14).substr(0, 71),
            "  1 12345  00000003000 -     0.0MB  0000beef  0000dead  00003100      1");
  ad_err2(0x3004, 0x3000);
  EXPECT_EQ(line(15).substr(36, 35), "00003004  00003000  00000004      1");
  ad_err2(0x3004, 0x3000);  // no folding for the own-address test
  EXPECT_EQ(v->err_line, 16);
  mv_error(0x5008, 0xFF00FF00, 0xFF00FF01);
  mv_error(0x5008, 0xFF00FF00, 0xFF00FF01);  // nor for block moves
  EXPECT_EQ(v->err_line, 18);
  EXPECT_EQ(line(18).substr(11, 65),
            "00000005008 -     0.0MB  ff00ff00  ff00ff01  00000001      1 Move");
  EXPECT_EQ(error_state.patn_count, 1);  // only the own-address reports were patterns
  // A block move line names no failing word: the word's own failure is a
  // line of its own.
  error(0x5008, 0, 1);
  EXPECT_EQ(v->err_line, 19);
  EXPECT_EQ(fake::at(19, 72, 4), "    ");
}

TEST_F(Errors, EccLines) {
  print_ecc_err(0x180, 0x678, 1, 0x12345, 3);
  EXPECT_EQ(error_state.err_count, 0);
  EXPECT_EQ(error_state.ecc_err_count, 1);
  EXPECT_EQ(fake::at(10, 63, 6), "     0");
  EXPECT_EQ(fake::at(10, 72, 6), "     1");
  const char* head = "  0     0  00000180678 -     1.5MB";
  EXPECT_EQ(line(14),
            laid({{0, head}, {36, "corrected"}, {60, "2345"}, {68, "ECC"}, {75, "3"}, {79, "0"}}));
  print_ecc_err(0x180, 0x678, 0, 0xBEEF, 12);
  EXPECT_EQ(error_state.err_count, 1);
  EXPECT_EQ(error_state.ecc_err_count, 2);
  EXPECT_EQ(
      line(15),
      laid({{0, head}, {36, "uncorrected"}, {60, "beef"}, {68, "ECC"}, {74, "12"}, {79, "0"}}));
  // Register garbage stays within the line: the offset keeps three digits,
  // a megabyte number past five digits and a channel past two are left out.
  print_ecc_err(0xFFFFFFFF, 0x12345, 0, 0, 1000);
  EXPECT_EQ(line(16), laid({{0, "  0     0  ffffffff345 -      . MB"},
                            {36, "uncorrected"},
                            {60, "0000"},
                            {68, "ECC"},
                            {79, "0"}}));
  print_ecc_err(0x1, 0, 0, 0, -1);
  EXPECT_EQ(fake::at(17, 68, 12), "ECC        0");
}

TEST_F(Errors, RepeatsDoNotFoldIntoOtherLines) {
  error(0x1000, 0, 1);
  print_ecc_err(0x7, 0, 0, 0, 0);
  error(0x1000, 0, 1);
  EXPECT_EQ(v->err_line, 16);
  EXPECT_EQ(fake::at(15, 66, 5), "  ECC");
  EXPECT_EQ(fake::at(16, 66, 5), "    1");
}

TEST_F(Errors, ParityAddressFollowsTheTest) {
  v->cur_test = 5;  // block move: the source address
  parity_err(0x11000, 0x22008);
  EXPECT_EQ(line(14), pad_cpu0("  5     0  00000022008 -     0.1MB  Parity error detected"));
  v->cur_test = 4;
  parity_err(0x11000, 0x22008);
  EXPECT_EQ(fake::at(15, 11, 11), "00000011000");
  EXPECT_EQ(error_state.err_count, 2);
  EXPECT_EQ(tseq[5].err_tally, 1);
  EXPECT_EQ(tseq[4].err_tally, 1);
}

// The menu parks the test and the pass at -1 until the new selection
// starts; a report in that moment shows 0 in both, as its log line does,
// and its repeats keep the line readable.
TEST_F(Errors, ALineWhileTheMenuParksThePassShowsZero) {
  v->cur_test = -1;
  v->pass_count = -1;
  error(0x1000, 0xFFFFFFFF, 0xFFFFFF7F);
  error(0x1000, 0xFFFFFFFF, 0xFFFFFF7F);
  EXPECT_EQ(line(14),
            pad_cpu0("  0     0  00000001000 -     0.0MB  ffffffff  ffffff7f  00000080      2"));
}

TEST_F(Errors, KeyboardPolledBeforeEveryLine) {
  error(0x1000, 0, 1);
  EXPECT_EQ(input_polls, 1);
  error(0x1000, 0, 1);  // a folded repeat writes no line
  EXPECT_EQ(input_polls, 1);
  error_state.err_mode = 2;
  error(0x2000, 0, 1);
  EXPECT_EQ(input_polls, 1);
}

// Every report and tick looks at the keys with no lock held, in each
// report mode and for each kind that writes a line, and the wait while the
// operator holds a full error area locked comes before the report's locks.
TEST_F(Errors, KeysAndTheLockedAreaAreLookedAtWithNoLockHeld) {
  static int waits, waits_under_lock;
  waits = waits_under_lock = 0;
  run_hooks.hold = [] {
    waits++;
    if (error_lock_mine() || screen_lock_mine()) waits_under_lock++;
  };
  for (ErrorMode mode : {kModeLines, kModePatterns}) {
    SetUp();
    set_error_mode(mode);
    v->err_line = kErrLastRow;  // full: every new line scrolls
    slock = 1;
    error(0x1000, 0, 1);
    error(0x2000, 0, 4);
    mv_error(0x3000, 0, 1);
    ad_err1(0x4000, 2, 0, 1);
    ad_err2(0x5000, 0x5004);
    print_ecc_err(6, 0x10, 0, 0, -1);
    do_tick();
    EXPECT_GE(input_polls, 2) << mode;
    EXPECT_EQ(polls_under_lock, 0) << mode;
  }
  EXPECT_GE(waits, 2);
  EXPECT_EQ(waits_under_lock, 0);
  run_hooks.hold = nullptr;
}

TEST_F(Errors, TalliesCountPerTest) {
  v->cur_test = 8;
  error(0x1000, 0, 1);
  error(0x1000, 0, 1);
  print_ecc_err(0, 0, 1, 0, 0);  // corrected: not counted
  EXPECT_EQ(tseq[8].err_tally, 2);
  tseq[8].err_tally = 32767;
  mv_error(0x1000, 0, 1);
  EXPECT_EQ(tseq[8].err_tally, -32768);  // a 16-bit counter
  // Parked at -1 by the menu: counted, but in no row and not outside the table.
  TestRow before[32];
  ASSERT_LE(kTestRows + 1, 32);
  memcpy(before, tseq, sizeof(TestRow) * (kTestRows + 1));
  v->cur_test = -1;
  print_ecc_err(0, 0, 0, 0, 0);
  v->cur_test = kTestRows;
  error(0x9000, 0, 1);
  EXPECT_EQ(memcmp(before, tseq, sizeof(TestRow) * (kTestRows + 1)), 0);
  EXPECT_EQ(error_state.err_count, 5);
}

TEST_F(Errors, BeepsTwoTonesPerCountedFailure) {
  v->has_tsc = 1;
  v->clocks_per_ms = 1000;
  fake::tsc_step = 1000;  // a millisecond per reading
  beepmode = 1;
  error_state.err_mode = 2;
  error(0x1000, 0, 1);
  std::vector<uint32_t> divisors;
  for (size_t i = 0; i < fake::log.size(); i++) {
    if (fake::log[i].write && fake::log[i].port == 0x42) divisors.push_back(fake::log[i].value);
  }
  EXPECT_EQ(divisors, (std::vector<uint32_t>{1988 & 0xFF, 1988 >> 8, 1193 & 0xFF, 1193 >> 8}));
  EXPECT_GE(fake::tsc, 200u * 1000);
  EXPECT_LE(fake::tsc, 204u * 1000);
  fake::log.clear();
  print_ecc_err(0, 0, 1, 0, 0);  // corrected: silent
  EXPECT_TRUE(fake::log.empty());
}

}  // namespace
