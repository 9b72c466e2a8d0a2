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
  // counts those beyond the room, where a refusal takes the place of the
  // latest ignored word.
  int32_t note_count;
  int32_t notes_dropped;
  OptionNote notes[kMaxOptionNotes];
  // wide=off (1) keeps the tests on the word loops where SSE2 would serve;
  // wide=on (0, as without the option) lets the processor decide.
  uint32_t wide_off;
  // log (1): the serial port carries the log of docs/log-format.md instead
  // of the screen's picture.
  uint32_t log;
  // passes=N: the run stops after N complete passes; 0 runs for ever.
  uint32_t passes;
  // onpass=halt|reboot|off: what follows the verdict (OnPass).
  uint32_t onpass;
  // exitport=0xNN: the I/O port that takes the verdict, or kNoOption.
  uint32_t exitport;
  // nokeys (1): neither the keyboard nor the serial line acts.
  uint32_t nokeys;
  // cpus=N: at most N processors test (1: the first alone); 0 when not
  // given.  cpumode=par|rr|one: a CpuMode (state/run_state.h), or kNoOption.
  uint32_t cpus;
  uint32_t cpu_mode;
  // Bit k: a word of the option in row k of the parser's table was taken.
  uint32_t taken;
  // The words the limits came from (len 0 where none was taken), noted as
  // refused should their range hold no memory.
  OptionNote lower_word, upper_word;
};

enum OnPass : uint32_t {
  kOnPassHalt = 0,
  kOnPassReboot = 1,
  kOnPassOff = 2,
};

// The option block: options carried inside the image itself, for media
// that start it without a command line (floppy, disk, CD, the DOS program).
// tools/sievetron-options finds it in any of those files by its magic and
// writes the text, NUL-terminated, into its room.  A loader's command line
// that holds any word besides the image's name wins over the block.
constexpr uint32_t kOptionBlockRoom = 512;
struct OptionBlock {
  char magic[16];  // kOptionBlockMagic and its NUL
  uint32_t room;   // bytes of text, the closing NUL included
  char text[kOptionBlockRoom];
};
static_assert(sizeof(OptionBlock) == 20 + kOptionBlockRoom, "layout the host tool writes");
#define kOptionBlockMagic "SievetronOptBlk"

extern "C" {
extern OptionBlock option_block;
// The options of this boot's command line (none after a floppy start),
// parsed once, at the boot's first start-up, by the run's control, which
// hands each setting to its owner there; nothing reads it for them later.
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

// What the option of a word takes ("a number from 1 to 4294967295"), as a
// refusal names it; nullptr for a word that is no option.
const char* option_accepts(const char* word, uint32_t len);
// Whether `o` took some word of the same option as `word`.
bool option_taken(const Options& o, const char* word, uint32_t len);

// The words of `line` that would be taken or noted: those after the
// loader's name of the image when `skip_name` is set.
uint32_t option_words(const char* line, uint32_t len, bool skip_name);

// The length of `line` without its last word: for a line cut short, whose
// last word may be a part of one ("tests=10" read as "tests=1").
uint32_t whole_words(const char* line, uint32_t len);
