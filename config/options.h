// The options of the command line a boot loader passes: parsed once, by a
// pure function, into a plain record that the start-up applies.
#pragma once

#include <stdint.h>

constexpr int32_t kMaxOptionNotes = 8;
constexpr uint32_t kNoOption = 0xFFFFFFFF;

enum NoteKind : uint16_t {
  kNoteUnknown = 0,   // a word the tester does not know: ignored
  kNoteBadValue = 1,  // a known word with a malformed value: refused
};

// A word of the line, by its place in the line.
struct OptionNote {
  uint16_t kind;
  uint16_t len;
  uint32_t start;
};

struct Options {
  // console=ttyS0[,BAUD] or ttyS1[,BAUD]: the serial port's number, or
  // kNoOption, and its speed (9600 unless given).
  uint32_t console_port;
  uint32_t console_baud;
  // tests=LIST: bit n for test n of the sequence; 0 when not given.
  uint32_t tests;
  // lower=SIZE, upper=SIZE in pages, or kNoOption.
  uint32_t lower_page;
  uint32_t upper_page;
  // Words ignored or refused, in the order of the line; notes_dropped
  // counts those beyond the room.
  int32_t note_count;
  int32_t notes_dropped;
  OptionNote notes[kMaxOptionNotes];
  // wide=off (1) keeps the tests on the word loops where SSE2 would serve;
  // wide=on (0, as without the option) lets the processor decide.
  uint32_t wide_off;
  // cpus=N: at most N processors test (1: the first alone); 0 when not
  // given.  cpumode=par|rr|one: a CpuMode (state/run_state.h), or kNoOption.
  uint32_t cpus;
  uint32_t cpu_mode;
};

extern "C" {
// The options of this boot's command line (none after a floppy start),
// parsed at start-up and applied by the run's control.
extern Options boot_options;
}

// The end-to-end tests read the test list from outside.
static_assert(__builtin_offsetof(Options, tests) == 8, "layout read from outside");

// Parses the first `len` characters of `line` (it need not be closed by a
// NUL).  Words are separated by blanks; with `skip_name` a first word that
// holds no '=' is the loader's name of the image and says nothing.  A
// repeated option takes its last good value.
void parse_options(const char* line, uint32_t len, bool skip_name, Options* out);

// A size as the menu reads it: decimal, 0x hexadecimal or 0 octal, then an
// optional suffix k, m, g (binary units) or p (4 KB pages); without one,
// bytes.  The result in pages, rounded down.  False for anything else, an
// empty text, or a size beyond 2^32 pages.
bool parse_size(const char* text, uint32_t len, uint32_t* pages);

// The length of `line` without its last word: for a line cut short, whose
// last word may be a part of one ("tests=10" read as "tests=1").
uint32_t whole_words(const char* line, uint32_t len);
