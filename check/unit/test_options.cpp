// The command line parser: good and bad options, the loader's name of the
// image, notes for what is ignored or refused, and lines of any length.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/options.h"
#include "state/run_state.h"

namespace {

// Runs the parser on one line and returns all it wrote. Notes hold positions in the line, not
// text, so a caller that wants their words must keep the line and pass it to note_text.
Options parse(const std::string& line, bool skip_name = true) {
  Options o;
  memset(&o, 0xA5, sizeof o);  // every field must be written
  // The length is passed explicitly, so a line may hold a NUL or lack a closing one.
  parse_options(line.data(), (uint32_t)line.size(), skip_name, &o);
  return o;
}

// Cuts the noted word out of the line by start and length; the line must be the very one that was
// parsed.
std::string note_text(const std::string& line, const Options& o, int i) {
  return line.substr(o.notes[i].start, o.notes[i].len);
}

TEST(ParseSize, AsTheMenuReadsNumbers) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t pages;
  } cases[] = {
      {"16m", true, 0x1000},
      {"1g", true, 0x40000},
      {"4096p", true, 4096},
      {"0x1000000", true, 0x1000},
      {"4096", true, 1},
      {"4095", true, 0},
      {"640k", true, 160},
      {"1G", true, 0x40000},
      {"64g", true, 0x1000000},
      {"010k", true, 2},  // octal 8 KB
      {"16383g", true, 0xFFFC0000},
      {"16384g", false, 0},  // 2^32 pages
      {"1t", true, 0x10000000},
      {"15T", true, 0xF0000000},
      {"16t", false, 0},
      {"4294967295p", true, 0xFFFFFFFF},
      {"4294967296p", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"m", false, 0},
      {"0x", false, 0},
      {"08", false, 0},
      {"12q", false, 0},
      {"1mm", false, 0},
      {"-1m", false, 0},
      {"0xfz", false, 0},
      {"0x1g", true, 0x40000},
      {"1 m", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t pages = 0xDEAD;
    bool ok = parse_size(c.text, (uint32_t)strlen(c.text), &pages);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) EXPECT_EQ(pages, c.pages) << c.text;
    if (!c.ok) EXPECT_EQ(pages, 0xDEADu) << c.text << ": untouched when refused";
  }
}

// tests is a mask with one bit per test number: 0-2,9 gives 7 + 0x200 = 0x207. Without an option
// the port and the page limits hold kNoOption, since 0 is a real port and a real page, while the
// speed falls back to 9600. The leading x takes the place of the image name; tabs and newlines
// separate words as spaces do.
TEST(ParseOptions, GoodValues) {
  struct Case {
    const char* line;
    uint32_t port, baud, tests, lower, upper;
  } cases[] = {
      {"", kNoOption, 9600, 0, kNoOption, kNoOption},
      {"/boot/sievetron.bin", kNoOption, 9600, 0, kNoOption, kNoOption},
      {"x console=ttyS0", 0, 9600, 0, kNoOption, kNoOption},
      {"x console=ttyS0,115200", 0, 115200, 0, kNoOption, kNoOption},
      {"x console=ttyS1,57600n8", 1, 57600, 0, kNoOption, kNoOption},
      {"x tests=2,3", kNoOption, 9600, 0xC, kNoOption, kNoOption},
      {"x tests=0-2,9", kNoOption, 9600, 0x207, kNoOption, kNoOption},
      {"x\ttests=10  lower=16m\nupper=1g", kNoOption, 9600, 0x400, 0x1000, 0x40000},
      {"x lower=1m lower=2m", kNoOption, 9600, 0, 0x200, kNoOption},  // the last wins
      {"x lower=2m lower=bad", kNoOption, 9600, 0, 0x200, kNoOption},
  };
  for (const Case& c : cases) {
    Options o = parse(c.line);
    EXPECT_EQ(o.console_port, c.port) << c.line;
    EXPECT_EQ(o.console_baud, c.baud) << c.line;
    EXPECT_EQ(o.tests, c.tests) << c.line;
    EXPECT_EQ(o.lower_page, c.lower) << c.line;
    EXPECT_EQ(o.upper_page, c.upper) << c.line;
  }
}

// A word is taken whole or not at all. In console=ttyS0,7 the port is good but must not be kept
// when the speed is refused, and tests=2, must not leave test 2 chosen. Test 10 is the highest one
// accepted, so 11 is refused.
TEST(ParseOptions, MalformedValuesAreRefusedAndKeepTheDefault) {
  const char* bad[] = {"console=ttyS2",
                       "console=ttyS0,",
                       "console=ttyS0,7",
                       "console=ttyS0,230400",
                       "console=ttyS0,9600x",
                       "console=ttyS",
                       "console=",
                       "tests=",
                       "tests=11",
                       "tests=3-2",
                       "tests=2,,3",
                       "tests=2,",
                       "tests=a",
                       "tests=99999999999",
                       "lower=",
                       "lower=12q",
                       "upper=-1",
                       "upper=16384g"};
  for (const char* word : bad) {
    std::string line = std::string("name ") + word;
    Options o = parse(line);
    EXPECT_EQ(o.console_port, kNoOption) << word;
    EXPECT_EQ(o.console_baud, 9600u) << word;
    EXPECT_EQ(o.tests, 0u) << word;
    EXPECT_EQ(o.lower_page, kNoOption) << word;
    EXPECT_EQ(o.upper_page, kNoOption) << word;
    // Stops this test before notes[0] is read, which holds nothing useful if no note was made.
    ASSERT_EQ(o.note_count, 1) << word;
    EXPECT_EQ(o.notes[0].kind, kNoteBadValue) << word;
    // The note covers the option's name as well as its value, so a message can show the word as it
    // was typed.
    EXPECT_EQ(note_text(line, o, 0), word);
  }
}

// wide= takes on or off, the last good one winning; anything else is
// refused and leaves the choice to the processor.
TEST(ParseOptions, WideSwitch) {
  // The words are matched by case, so OFF is refused. In the last case the refused wide=no leaves
  // the earlier off in force and still gets its note.
  const struct {
    const char* line;
    uint32_t wide_off;
    int32_t notes;
  } cases[] = {
      {"name", 0, 0},
      {"name wide=off", 1, 0},
      {"name wide=on", 0, 0},
      {"name wide=off wide=on", 0, 0},
      {"name wide=on wide=off", 1, 0},
      {"name wide=OFF", 0, 1},
      {"name wide=", 0, 1},
      {"name wide=off wide=no", 1, 1},
  };
  for (const auto& c : cases) {
    Options o = parse(c.line);
    EXPECT_EQ(o.wide_off, c.wide_off) << c.line;
    EXPECT_EQ(o.note_count, c.notes) << c.line;
    if (c.notes) EXPECT_EQ(o.notes[0].kind, kNoteBadValue) << c.line;
  }
}

// The one table of words that the host's option tool is held to as well:
// what the image takes, refuses or ignores.
TEST(ParseOptions, SharedTableOfWords) {
  std::ifstream table(SOURCE_DIR "/check/option_cases.txt");
  ASSERT_TRUE(table.good());
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string outcome, word;
    fields >> outcome >> word;
    if (outcome == "accepts" || outcome == "range") continue;
    Options o = parse("name " + word);
    cases++;
    if (outcome == "taken") {
      EXPECT_EQ(o.note_count, 0) << word;
    } else {
      ASSERT_EQ(o.note_count, 1) << word;
      EXPECT_EQ(o.notes[0].kind, outcome == "refused" ? kNoteBadValue : kNoteUnknown) << word;
    }
  }
  EXPECT_GT(cases, 40);
}

// What a refusal names for each option, as the table has it for the tool
// too; a word of no option has none.
TEST(ParseOptions, WhatEachOptionAccepts) {
  std::ifstream table(SOURCE_DIR "/check/option_cases.txt");
  std::string line;
  int keys = 0;
  while (std::getline(table, line)) {
    if (line.rfind("accepts ", 0) != 0) continue;
    size_t key_end = line.find(' ', 8);
    std::string key = line.substr(8, key_end - 8), text = line.substr(key_end + 1);
    bool flag = key == "log" || key == "nokeys";
    std::string word = key + (flag ? "=1" : "=?");
    const char* got = option_accepts(word.data(), (uint32_t)word.size());
    ASSERT_NE(got, nullptr) << key;
    EXPECT_EQ(std::string(got), text) << key;
    keys++;
  }
  EXPECT_EQ(keys, 12);
  for (const char* word : {"quiet", "passes", "pases=1", "=1", "logx"})
    EXPECT_EQ(option_accepts(word, (uint32_t)strlen(word)), nullptr) << word;
}

// The headless run's options: their values, the last good one winning, and
// a refused one keeping the default or the earlier value.
TEST(ParseOptions, HeadlessRun) {
  // log and nokeys are bare words, so log=1 and nokeys=yes do not switch them on. passes=0 is
  // refused, because 0 already stands for no limit given, and the earlier 3 stays. exitport=0x has
  // a prefix but no digits and leaves 0x501 in place.
  const struct {
    const char* line;
    uint32_t log, passes, onpass, exitport, nokeys;
  } cases[] = {
      {"name", 0, 0, kOnPassHalt, kNoOption, 0},
      {"name log passes=1 onpass=off exitport=0xf4 nokeys", 1, 1, kOnPassOff, 0xF4, 1},
      {"name passes=2 passes=7", 0, 7, kOnPassHalt, kNoOption, 0},
      {"name passes=3 passes=0", 0, 3, kOnPassHalt, kNoOption, 0},
      {"name onpass=reboot onpass=sleep", 0, 0, kOnPassReboot, kNoOption, 0},
      {"name exitport=0x501 exitport=0x", 0, 0, kOnPassHalt, 0x501, 0},
      {"name log=1 nokeys=yes", 0, 0, kOnPassHalt, kNoOption, 0},
  };
  for (const auto& c : cases) {
    Options o = parse(c.line);
    EXPECT_EQ(o.log, c.log) << c.line;
    EXPECT_EQ(o.passes, c.passes) << c.line;
    EXPECT_EQ(o.onpass, c.onpass) << c.line;
    EXPECT_EQ(o.exitport, c.exitport) << c.line;
    EXPECT_EQ(o.nokeys, c.nokeys) << c.line;
  }
}

// cpus= takes a count from 1 on, cpumode= one of three words; the last good
// one wins, anything else is refused and leaves the default.
TEST(ParseOptions, ProcessorChoice) {
  // 0 in cpus means that no count was given, which is why cpus=0 has to be refused rather than
  // stored. The parser does not compare the count with the machine, so 300 passes, while
  // 99999999999 does not fit 32 bits. The mode needs kNoOption as its default to be told apart
  // from the three named modes.
  const struct {
    const char* line;
    uint32_t cpus, mode;
    int32_t notes;
  } cases[] = {
      {"name", 0, kNoOption, 0},
      {"name cpus=1", 1, kNoOption, 0},
      {"name cpus=4", 4, kNoOption, 0},
      {"name cpus=4 cpus=2", 2, kNoOption, 0},
      {"name cpus=300", 300, kNoOption, 0},
      {"name cpus=0", 0, kNoOption, 1},
      {"name cpus=", 0, kNoOption, 1},
      {"name cpus=x4", 0, kNoOption, 1},
      {"name cpus=99999999999", 0, kNoOption, 1},
      {"name cpus=3 cpus=-1", 3, kNoOption, 1},
      {"name cpumode=par", 0, kCpuParallel, 0},
      {"name cpumode=rr", 0, kCpuRoundRobin, 0},
      {"name cpumode=one", 0, kCpuSingle, 0},
      {"name cpumode=rr cpumode=one", 0, kCpuSingle, 0},
      {"name cpumode=RR", 0, kNoOption, 1},
      {"name cpumode=", 0, kNoOption, 1},
      {"name cpumode=rr cpumode=all", 0, kCpuRoundRobin, 1},
      {"name cpus=2 cpumode=rr", 2, kCpuRoundRobin, 0},
  };
  for (const auto& c : cases) {
    Options o = parse(c.line);
    EXPECT_EQ(o.cpus, c.cpus) << c.line;
    EXPECT_EQ(o.cpu_mode, c.mode) << c.line;
    EXPECT_EQ(o.note_count, c.notes) << c.line;
    // Checked only where a note is expected; otherwise notes[0] has no meaning.
    if (c.notes) EXPECT_EQ(o.notes[0].kind, kNoteBadValue) << c.line;
  }
}

TEST(ParseOptions, UnknownWordsAreNotedInOrder) {
  // console without an equals sign is an unknown word, not a bad value, and so is =x with its
  // empty name. The image name at the front gets no note, and the two good options between the
  // unknown words are still taken.
  std::string line = "sievetron.bin quiet tests=2 foo=1 =x console lower=1m";
  Options o = parse(line);
  ASSERT_EQ(o.note_count, 4);
  const char* words[] = {"quiet", "foo=1", "=x", "console"};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(note_text(line, o, i), words[i]);
    EXPECT_EQ(o.notes[i].kind, kNoteUnknown);
  }
  EXPECT_EQ(o.tests, 4u);
  EXPECT_EQ(o.lower_page, 0x100u);
}

// Some loaders pass the image name first and some do not. An equals sign in the first word marks
// it as an option, so tests=2 sets bit 2 (4) instead of being skipped. With skip_name false, quiet
// is an ordinary unknown word. Leading blanks do not count as a first word.
TEST(ParseOptions, TheFirstWordIsTheImageNameOnlyWithoutEquals) {
  EXPECT_EQ(parse("tests=2").tests, 4u);
  EXPECT_EQ(parse("tests=2").note_count, 0);
  EXPECT_EQ(parse("quiet", false).note_count, 1);
  EXPECT_EQ(parse("   /boot/x.bin tests=3").tests, 8u);
}

TEST(ParseOptions, NotesBeyondTheRoomAreCounted) {
  std::string line = "name";
  for (int i = 0; i < kMaxOptionNotes + 5; i++) line += " w" + std::to_string(i);
  Options o = parse(line);
  EXPECT_EQ(o.note_count, kMaxOptionNotes);
  EXPECT_EQ(o.notes_dropped, 5);
  EXPECT_EQ(note_text(line, o, kMaxOptionNotes - 1), "w7");
  // A refusal beyond the room takes the place of the latest ignored word:
  // every refusal stays listed, in the order of the line.
  o = parse(line + " tests=z w99 upper=q");
  EXPECT_EQ(o.note_count, kMaxOptionNotes);
  EXPECT_EQ(o.notes_dropped, 8);
  const char* kept[] = {"w0", "w1", "w2", "w3", "w4", "w5", "tests=z", "upper=q"};
  for (int i = 0; i < kMaxOptionNotes; i++)
    EXPECT_EQ(note_text(line + " tests=z w99 upper=q", o, i), kept[i]);
  EXPECT_EQ(o.notes[7].kind, kNoteBadValue);
  // With no ignored word left to give way, a refusal is counted.
  std::string bad = "name";
  for (int i = 0; i < kMaxOptionNotes + 1; i++) bad += " tests=z" + std::to_string(i);
  o = parse(bad);
  EXPECT_EQ(o.note_count, kMaxOptionNotes);
  EXPECT_EQ(o.notes_dropped, 1);
  EXPECT_EQ(note_text(bad, o, kMaxOptionNotes - 1), "tests=z7");
}

TEST(ParseOptions, AnyLineOfAnyLengthIsSafe) {
  // A 4 KB word, a 4 KB line of options, bytes of every value, a NUL in the
  // middle (which ends the line), and a line that is not closed at all.
  std::string long_word = "name " + std::string(4096, 'z') + " tests=5";
  Options o = parse(long_word);
  // The option after the long word must still be found: test 5 is bit 5, or 32.
  EXPECT_EQ(o.tests, 32u);
  // The length must survive in full; a field of 8 bits would turn 4096 into 0.
  EXPECT_EQ(o.notes[0].len, 4096);

  std::string many = "name";
  while (many.size() < 4096) many += " lower=1m";
  EXPECT_EQ(parse(many).lower_page, 0x100u);

  // The NUL is added as a single character because a string literal would end at it. Reading on
  // past it would let tests=2 win and give 4 instead of 2.
  std::string nul = std::string("name tests=1") + '\0' + "tests=2";
  EXPECT_EQ(parse(nul).tests, 2u);

  // A fixed seed makes the 2000 lines the same on each run, so a failure can be repeated. Their
  // lengths go from 1 to 300.
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; round++) {
    std::string garbage(1 + round % 300, ' ');
    for (char& c : garbage) {
      seed = seed * 1103515245 + 12345;
      // Takes the upper bits, since the lowest bits of such a generator repeat after a few steps.
      c = (char)(seed >> 16);
    }
    Options g = parse(garbage);
    ASSERT_LE(g.note_count, kMaxOptionNotes);
    for (int i = 0; i < g.note_count; i++) {
      // A note reaching past the line would make whoever prints it read foreign memory.
      ASSERT_LE(g.notes[i].start + g.notes[i].len, garbage.size());
    }
    ASSERT_TRUE(g.console_port == kNoOption || g.console_port <= 1);
  }
  // The parser stops at `len`: "tests=10" cut after its 1 is test 1.
  const char fence[] = "n tests=10";
  Options f;
  // sizeof counts the closing NUL, so minus 2 drops that and the final 0 of the text. Reading one
  // byte too far would give test 10 (0x400) instead of test 1 (2).
  parse_options(fence, sizeof fence - 2, true, &f);
  EXPECT_EQ(f.tests, 2u);
}

// Returns how much of a cut line can be kept. Without its last character the line ends in tests=1,
// a valid option nobody asked for, so the cut goes back to 23, just after the space behind
// lower=16m. A line that already ends at a space loses nothing, and one without any space loses
// all.
TEST(WholeWords, ACutLineLosesItsLastWord) {
  const char* line = "name tests=1 lower=16m tests=10";
  EXPECT_EQ(whole_words(line, (uint32_t)strlen(line) - 1), 23u);
  EXPECT_EQ(whole_words(line, 23), 23u);
  EXPECT_EQ(whole_words("abc", 3), 0u);
}

}  // namespace
