// The command line applied at start-up: the serial console, the test
// sequence a list leaves, the limits as the menu takes them, and the notes.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "algos/wide_loops.h"
#include "console/hooks.h"
#include "console/serial.h"
#include "control/boot_options.h"
#include "control/sequencer.h"
#include "control/stop_run.h"
#include "errors/error_state.h"
#include "fakes/fake_hw.h"
#include "memmap/loader_map.h"
#include "memmap/memmap.h"
#include "startup/boot_info.h"
#include "state/run_state.h"
#include "state/variables.h"

// The progress estimate is the sequencer's business.
static int ticks_found;
void find_ticks() { ticks_found++; }

namespace {

void boot_with(const std::string& line, uint32_t cut = 0) {
  fake::reset();
  memset(&boot_info, 0, sizeof boot_info);
  memset(&variables, 0, sizeof variables);
  memset(&error_state, 0, sizeof error_state);
  boot_info.source = kBootMultiboot;
  boot_info.flags = kMbInfoCmdline;
  strncpy(boot_info.cmdline, line.c_str(), kCmdlineMax - 1);
  boot_info.cmdline_len = (uint32_t)strlen(boot_info.cmdline);
  boot_info.cmdline_cut = cut;
  serial_cons = 0;
  serial_port = kCom1;
  serial_divisor = 12;
  loader_map_check = kMapAgrees;
  ticks_found = 0;
  forget_options();
  apply_options_early();
}

// The same boot's line read again, after the record was changed: as a new
// boot reads it.
void read_again() {
  forget_options();
  apply_options_early();
}

std::vector<int32_t> sequence() {
  std::vector<int32_t> rows;
  for (int32_t r = next_sequence_row(-1); r >= 0; r = next_sequence_row(r)) rows.push_back(r);
  return rows;
}

TEST(BootOptions, TheSerialConsole) {
  struct Case {
    const char* line;
    int16_t on;
    uint16_t port, divisor;
  } cases[] = {
      {"x", 0, kCom1, 12},
      {"x console=ttyS0", 1, kCom1, 12},
      {"x console=ttyS0,115200", 1, kCom1, 1},
      {"x console=ttyS1,38400", 1, kCom2, 3},
      {"x console=ttyS1,38401", 0, kCom1, 12},
  };
  for (const Case& c : cases) {
    boot_with(c.line);
    EXPECT_EQ(serial_cons, c.on) << c.line;
    EXPECT_EQ(serial_port, c.port) << c.line;
    EXPECT_EQ(serial_divisor, c.divisor) << c.line;
  }
}

// A UEFI start without graphics output takes the serial port at 115200,
// from the loader's line or the option block alike, unless console= says
// otherwise; with a framebuffer nothing changes.
TEST(BootOptions, UefiWithoutAScreenTakesTheSerialPort) {
  struct Case {
    const char* line;
    uint32_t fb;
    const char* block;
    int16_t on;
    uint16_t port, divisor;
  } cases[] = {
      {"BOOTX64.EFI", kFbNone, "", 1, kCom1, 1},
      {"BOOTX64.EFI", kFbNone, "log passes=1", 1, kCom1, 1},
      {"BOOTX64.EFI tests=1", kFbNone, "", 1, kCom1, 1},
      {"BOOTX64.EFI console=ttyS1,9600", kFbNone, "", 1, kCom2, 12},
      {"BOOTX64.EFI", kFbBgrx, "", 0, kCom1, 12},
  };
  for (const Case& c : cases) {
    strcpy(option_block.text, c.block);
    boot_with(c.line);
    boot_info.source = kBootUefi;
    boot_info.fb.format = c.fb;
    serial_cons = 0;
    read_again();
    EXPECT_EQ(serial_cons, c.on) << c.line << " / " << c.block;
    EXPECT_EQ(serial_port, c.port) << c.line;
    EXPECT_EQ(serial_divisor, c.divisor) << c.line;
    if (*c.block) EXPECT_EQ(serial_log, 1) << c.block;
  }
  option_block.text[0] = 0;
}

TEST(BootOptions, TheSequenceOfTests) {
  boot_with("x");
  EXPECT_EQ(sequence(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(sequence_row(10), 10);  // without a list the row stands
  boot_with("x tests=3,2,9");
  EXPECT_EQ(sequence(), (std::vector<int32_t>{2, 3, 9}));
  EXPECT_EQ(sequence_row(0), 2);
  EXPECT_EQ(sequence_row(3), 3);
  EXPECT_EQ(sequence_row(4), 9);
  EXPECT_EQ(sequence_row(10), 2);
  EXPECT_EQ(sequence_row(-1), 2);
  // A floppy start has no line, whatever the record holds.
  boot_with("x tests=3");
  boot_info.source = kBootDirect;
  read_again();
  EXPECT_EQ(sequence().size(), 9u);
}

// 640 KB and 1 MB to 64 MB.
void small_machine() {
  v->memmap[0] = {0, 0xA0};
  v->memmap[1] = {0x100, 0x4000};
  v->memmap_count = 2;
  v->lower_limit = 0;
  v->upper_limit = 0x4000;
  adj_mem();  // as the start-up's mem_size leaves it
}

// The image's own block speaks where the loader's line has no word besides
// the image's name (and on a floppy or DOS start, which have no line); a
// line with any word wins whole.  The notes and the log's options quote
// the text that was applied.
TEST(BootOptions, TheOptionBlockAndTheLoadersLine) {
  struct Case {
    const char* line;
    uint32_t source;
    uint32_t tests;
    const char* applied;
  } cases[] = {
      {"/boot/sievetron.bin", kBootMultiboot, 1u << 4, "tests=4 log quiet"},
      {"", kBootMultiboot, 1u << 4, "tests=4 log quiet"},
      {"x tests=3", kBootDirect, 1u << 4, "tests=4 log quiet"},
      {"x tests=3", kBootMultiboot, 1u << 3, "tests=3"},
      {"x quiet", kBootMultiboot, 0, "quiet"},
  };
  for (const Case& c : cases) {
    strcpy(option_block.text, "tests=4 log quiet");
    boot_with(c.line);
    boot_info.source = c.source;
    read_again();
    EXPECT_EQ(boot_options.tests, c.tests) << c.line;
    uint32_t len = 0;
    const char* applied = applied_options(&len);
    EXPECT_EQ(std::string(applied, len), c.applied) << c.line;
    small_machine();
    apply_options_late();
    bool noted = fake::row(15).rfind("Ignored : quiet  (unknown)", 0) == 0;
    EXPECT_EQ(noted, strstr(c.applied, "quiet") != nullptr) << c.line;
  }
  // log without console= puts the log on COM1 at 9600 baud.
  EXPECT_EQ(serial_log, 0);
  strcpy(option_block.text, "log");
  boot_with("");
  EXPECT_EQ(serial_cons, 1);
  EXPECT_EQ(serial_log, 1);
  EXPECT_EQ(serial_port, kCom1);
  EXPECT_EQ(serial_divisor, 12);
  // A block whose room says more than it has is read within its own.
  memset(option_block.text, 'z', kOptionBlockRoom);
  option_block.room = 0xFFFFFFFF;
  boot_with("");
  EXPECT_EQ(boot_options.note_count, 1);
  EXPECT_EQ(boot_options.notes[0].len, kOptionBlockRoom);
  option_block.room = kOptionBlockRoom;
  memset(option_block.text, 0, kOptionBlockRoom);
  serial_log = 0;
}

TEST(BootOptions, ACutLineLosesItsLastWord) {
  boot_with("x tests=1", 0);
  EXPECT_EQ(boot_options.tests, 2u);
  boot_with("x tests=1", 1);  // "tests=10" cut after its 1
  EXPECT_EQ(boot_options.tests, 0u);
}

// The record is read at the first start-up of a boot and each setting
// handed to its owner.  Nothing reads the record afterwards, and the
// start-up of a restart leaves the settings as the menu left them.
TEST(BootOptions, SettingsAreTheOwnersAfterTheStartUp) {
  boot_with("x tests=2 passes=3 nokeys wide=off cpus=2 cpumode=rr onpass=reboot exitport=0xf4");
  small_machine();
  apply_options_late();
  // What the start-up handed out, then a record that says otherwise.
  Options other = {};
  other.tests = 1u << 5;
  other.passes = 9;
  other.onpass = kOnPassOff;
  other.exitport = kNoOption;
  other.cpu_mode = kCpuSingle;
  other.cpus = 5;
  other.note_count = 2;
  boot_options = other;
  EXPECT_EQ(sequence(), (std::vector<int32_t>{2}));
  EXPECT_EQ(stop_plan.passes, 3u);
  EXPECT_EQ(stop_plan.onpass, (uint32_t)kOnPassReboot);
  EXPECT_EQ(stop_plan.exitport, 0xF4u);
  EXPECT_TRUE(keys_off);
  EXPECT_EQ(wide_off, 1);
  EXPECT_EQ(cpu_choice.mode, kCpuRoundRobin);
  EXPECT_EQ(cpu_choice.limit, 2);
  EXPECT_EQ(options_not_taken(), 0);
  // The menu's choices, then a restart's start-up.
  cpu_choice.mode = kCpuParallel;
  wide_off = 0;
  apply_options_early();
  small_machine();
  apply_options_late();
  EXPECT_EQ(cpu_choice.mode, kCpuParallel);
  EXPECT_EQ(cpu_choice.limit, 2);
  EXPECT_EQ(wide_off, 0);
  EXPECT_EQ(sequence(), (std::vector<int32_t>{2}));
  EXPECT_EQ(stop_plan.passes, 3u);
  // A new boot reads its own line.
  boot_with("x");
  EXPECT_FALSE(keys_off);
  EXPECT_EQ(stop_plan.passes, 0u);
  EXPECT_EQ(sequence().size(), 9u);
  cpu_choice = {};
}

TEST(BootOptions, LimitsAsTheMenuTakesThem) {
  struct Case {
    const char* line;
    uint32_t lower, upper;
    bool refused;
  } cases[] = {
      {"x lower=16m upper=24m", 0x1000, 0x1800, false},
      {"x upper=128g", 0, 0x1000000, false},  // beyond 64 GB: the top
      {"x lower=1g", 0, 0x4000, true},        // no memory there
      {"x lower=24m upper=16m", 0, 0x4000, true},
      {"x", 0, 0x4000, false},
  };
  for (const Case& c : cases) {
    boot_with(c.line);
    small_machine();
    apply_options_late();
    EXPECT_EQ(v->lower_limit, c.lower) << c.line;
    EXPECT_EQ(v->upper_limit, c.upper) << c.line;
    EXPECT_GT(v->range_pages, 0u) << c.line;
    EXPECT_EQ(fake::row(15).rfind("Refused : lower=/upper=", 0) == 0, c.refused) << c.line;
    EXPECT_EQ(ticks_found, 1) << c.line;
  }
}

// The shared table's ranges, which the option tool refuses too: empty or
// inverted on any machine, here one of 64 MB.
TEST(BootOptions, TheSharedTableOfRanges) {
  std::ifstream table(SOURCE_DIR "/check/option_cases.txt");
  ASSERT_TRUE(table.good());
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    if (line.rfind("range ", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    std::string outcome, words;
    fields >> outcome;
    std::getline(fields, words);
    boot_with("x" + words);
    small_machine();
    apply_options_late();
    bool refused = fake::row(15).rfind("Refused : lower=/upper=", 0) == 0;
    EXPECT_EQ(refused, outcome == "refused") << words;
    cases++;
  }
  EXPECT_GT(cases, 8);
}

TEST(BootOptions, AMapCutOfRamSaysSo) {
  boot_with("x");
  boot_info.map_faults = kMapCut | kMapRamDropped;
  loader_map_check = kMapLoaderOnly;
  small_machine();
  apply_options_late();
  EXPECT_EQ(fake::row(14).substr(0, 57),
            "Memory map from the boot loader (no BIOS to compare with)");
  EXPECT_EQ(fake::row(15).substr(0, 69),
            "Memory map larger than its table: the smallest RAM ranges go untested");
  // Reserved ranges dropped cost nothing to test: no note.
  boot_with("x");
  boot_info.map_faults = kMapCut;
  small_machine();
  apply_options_late();
  EXPECT_EQ(fake::row(15).substr(0, 20), std::string(20, ' '));
}

TEST(BootOptions, NotesFitTheErrorArea) {
  std::string line = "x " + std::string(300, 'q') + " \x01\x7f=1 tests=z";
  for (int i = 0; i < 20; i++) line += " w" + std::to_string(i);
  boot_with(line, 1);
  small_machine();
  apply_options_late();
  EXPECT_EQ(fake::row(14).substr(0, 55), "Memory map from the boot loader, the same as the BIOS's");
  EXPECT_EQ(fake::row(15).substr(0, 22), "Command line too long:");
  EXPECT_EQ(fake::row(16),
            "Ignored : " + std::string(56, 'q') + "~  (unknown)" + std::string(2, ' '));
  EXPECT_EQ(fake::row(17).substr(0, 25), "Ignored : ?\?=1  (unknown)");
  EXPECT_EQ(fake::row(18).substr(0, 42), "Refused : tests=z  (malformed: not taken) ");
  EXPECT_EQ(fake::row(22).substr(0, 24), "Ignored : w3  (unknown) ");
  EXPECT_EQ(fake::row(23).substr(0, 28), "... and more words not taken");
  EXPECT_EQ(fake::row(24), std::string(80, ' '));  // the footer's row stays
}

// However many words a line ignores, a refusal of what it asked to test
// shows: the range's first, then the refused words in the line's order, and
// the ignored words in the rows that are left.
TEST(BootOptions, RefusalsShowAmongManyIgnoredWords) {
  std::string nine;
  for (int i = 1; i <= 9; i++) nine += " a" + std::to_string(i);
  const char* kRange = "Refused : lower=/upper= (no memory to test in that range)";
  const char* kMore = "... and more words not taken";
  struct Case {
    std::string line;
    uint32_t map_faults;
    std::vector<std::string> rows;  // 14 to 23, without their trailing blanks
  } cases[] = {
      {"x" + nine + " lower=4294967296",
       0,
       {"Memory map from the boot loader, the same as the BIOS's", kRange,
        "Ignored : a1  (unknown)", "Ignored : a2  (unknown)", "Ignored : a3  (unknown)",
        "Ignored : a4  (unknown)", "Ignored : a5  (unknown)", "Ignored : a6  (unknown)",
        "Ignored : a7  (unknown)", kMore}},
      {"x" + nine + " tests=z lower=4g upper=q",
       kMapCut | kMapRamDropped,
       {"Memory map from the boot loader, the same as the BIOS's",
        "Memory map larger than its table: the smallest RAM ranges go untested", kRange,
        "Ignored : a1  (unknown)", "Ignored : a2  (unknown)", "Ignored : a3  (unknown)",
        "Ignored : a4  (unknown)", "Refused : tests=z  (malformed: not taken)",
        "Refused : upper=q  (malformed: not taken)", kMore}},
  };
  for (const Case& c : cases) {
    boot_with(c.line);
    boot_info.map_faults = c.map_faults;
    small_machine();
    apply_options_late();
    for (int r = 14; r <= 23; r++) {
      std::string row = fake::row(r);
      EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.rows[r - 14])
          << c.line << " row " << r;
    }
    EXPECT_EQ(v->lower_limit, 0u) << c.line;
  }
}

// What log_options sends: the serial port's lines, CR LF taken off.
std::vector<std::string> option_events() {
  std::string sent;
  fake::in = [](uint16_t port, int) -> uint32_t { return port == kCom1 + 5 ? 0x60 : 0xFF; };
  fake::out = [&sent](uint16_t port, uint32_t value, int) {
    if (port == kCom1) sent += (char)value;
  };
  serial_cons = 1;
  serial_log = 1;
  serial_port = kCom1;
  log_options();
  serial_log = 0;
  fake::out = nullptr;
  std::vector<std::string> lines;
  for (size_t i = 0, e; (e = sent.find("\r\n", i)) != std::string::npos; i = e + 2)
    lines.push_back(sent.substr(i, e - i));
  return lines;
}

// Each word not taken is an option event: the word, why, what stays in
// force; a cut line and the refused range first, the range as the words
// it came from; the words beyond the notes' room as a count.  Their number makes a clean run's
// verdict "options", and an error still fails it.
TEST(BootOptions, WordsNotTakenAreOptionEventsAndTheVerdict) {
  const std::string kPrefix = "{\"ev\":\"option\",\"kind\":";
  std::string many = "x";
  for (int i = 0; i < kMaxOptionNotes + 2; i++) many += " w" + std::to_string(i);
  struct Case {
    std::string line;
    int32_t not_taken;
    std::vector<std::string> events;  // after {"ev":"option","kind":
    uint32_t cut;                     // the loader cut the line at its room
  } cases[] = {
      {"x tests=2 passes=1 lower=1m", 0, {}},
      {"x pases=1 passes=1",
       1,
       {"\"ignored\",\"word\":\"pases=1\",\"why\":\"not an option\",\"kept\":\"nothing\"}"}},
      {"x passes=0",
       1,
       {"\"refused\",\"word\":\"passes=0\",\"why\":\"a number from 1 to "
        "4294967295\",\"kept\":\"the default\"}"}},
      {"x passes=2 onpass=of passes=x",
       2,
       {"\"refused\",\"word\":\"onpass=of\",\"why\":\"halt, reboot or off\",\"kept\":\"the "
        "default\"}",
        "\"refused\",\"word\":\"passes=x\",\"why\":\"a number from 1 to 4294967295\","
        "\"kept\":\"another word of the option\"}"}},
      {"x lower=1m upper=1m log=1",
       2,
       {"\"refused\",\"word\":\"lower=1m upper=1m\",\"why\":\"no memory to test in that "
        "range\",\"kept\":\"all memory\"}",
        "\"refused\",\"word\":\"log=1\",\"why\":\"the word alone, no value\",\"kept\":\"the "
        "default\"}"}},
      {"x upper=16m lower=2m lower=24m",
       1,
       {"\"refused\",\"word\":\"lower=24m upper=16m\",\"why\":\"no memory to test in that "
        "range\",\"kept\":\"all memory\"}"}},
      {"x lower=1g",
       1,
       {"\"refused\",\"word\":\"lower=1g\",\"why\":\"no memory to test in that range\","
        "\"kept\":\"all memory\"}"}},
      // A cut line: the part at the cut names it, and a line cut at a blank
      // counts as well (what followed was never read).
      {"x passes=1 quiet tes",
       2,
       {"\"cut\",\"word\":\"tes\",\"why\":\"the line is longer than 2047 characters: the "
        "rest not read\",\"kept\":\"nothing\"}",
        "\"ignored\",\"word\":\"quiet\",\"why\":\"not an option\",\"kept\":\"nothing\"}"},
       1},
      {"x passes=1 ",
       1,
       {"\"cut\",\"word\":\"\",\"why\":\"the line is longer than 2047 characters: the rest "
        "not read\",\"kept\":\"nothing\"}"},
       1},
  };
  for (const Case& c : cases) {
    boot_with(c.line, c.cut);
    small_machine();
    apply_options_late();
    EXPECT_EQ(options_not_taken(), c.not_taken) << c.line;
    std::vector<std::string> got = option_events();
    ASSERT_EQ(got.size(), c.events.size()) << c.line;
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], kPrefix + c.events[i]) << c.line;
    error_state.err_count = 0;
    EXPECT_EQ(run_verdict(), c.not_taken ? kVerdictOptions : kVerdictPass) << c.line;
    error_state.err_count = 1;
    EXPECT_EQ(run_verdict(), kVerdictFail) << c.line;
  }
  boot_with(many);
  small_machine();
  apply_options_late();
  EXPECT_EQ(options_not_taken(), kMaxOptionNotes + 2);
  std::vector<std::string> got = option_events();
  ASSERT_EQ(got.size(), (size_t)kMaxOptionNotes + 1);
  EXPECT_EQ(got.back(), kPrefix + "\"more\",\"count\":2}");
  // A word of any length is cut to what the start line shows of the line.
  boot_with("x " + std::string(1000, 'q'));
  small_machine();
  apply_options_late();
  got = option_events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("\"word\":\"" + std::string(300, 'q') + "\",\"why\""), std::string::npos);
}

}  // namespace
