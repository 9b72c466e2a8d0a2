// The command line's options applied: the serial console and the test list
// before the start-up work, the address limits after it, and the notes.
#include "control/boot_options.h"

#include "algos/wide_loops.h"
#include "console/hooks.h"
#include "console/log_line.h"
#include "console/screen.h"
#include "console/serial.h"
#include "control/estimate.h"
#include "memmap/loader_map.h"
#include "memmap/memmap.h"
#include "paging/segments.h"
#include "startup/boot_info.h"
#include "state/run_state.h"
#include "state/variables.h"

namespace {

constexpr uint32_t kUartClock = 115200;
constexpr uint16_t kConsolePorts[] = {kCom1, kCom2};
// The notes go to the error area, which is empty until the first error
// clears it.
constexpr int32_t kNoteFirstRow = 14, kNoteLastRow = 23;
constexpr int32_t kWordCols = 56;

int32_t note_row;
// The line or block has been parsed and its settings handed to their
// owners: on the first start-up of a boot.  A restart's start-up keeps
// both, so that what the menu changed since stays.
bool options_read;
// The words not taken, counted at the start-up: the verdict asks after it.
int32_t not_taken;
// The options came from the image's own block, not from the loader's line.
bool from_block;
// The range of lower= and upper= held no memory and the whole map stayed.
bool range_refused;
// A loader's line cut at the room, and the part of a word at the cut (its
// start and length in the line), dropped with all that followed.
bool line_was_cut;
OptionNote line_cut;
// A word in an option event: as much as the start line shows of the line.
constexpr uint32_t kWordShown = 300;

// The text the notes point into.
const char* option_text() { return from_block ? option_block.text : boot_info.cmdline; }

void show(const char* text) {
  if (note_row > kNoteLastRow) return;
  cprint(note_row++, 0, text);
}

// "Ignored : word" or "Refused : word (why)", the word cut to fit the row.
void show_word(const char* label, const char* word, uint32_t len, const char* why) {
  if (note_row > kNoteLastRow) return;
  char text[kCols + 1];
  int32_t n = 0;
  for (const char* p = label; *p; p++) text[n++] = *p;
  uint32_t shown = len < (uint32_t)kWordCols ? len : (uint32_t)kWordCols;
  for (uint32_t i = 0; i < shown; i++) {
    char c = word[i];
    text[n++] = c >= ' ' && c < 0x7F ? c : '?';
  }
  if (shown < len) text[n++] = '~';
  for (const char* p = why; *p && n < kCols; p++) text[n++] = *p;
  text[n] = 0;
  show(text);
}

void show_memory_source() {
  static const char* const texts[] = {
      nullptr,
      "Memory map from the boot loader (no BIOS to compare with)",
      "Memory map from the boot loader, the same as the BIOS's",
      "Memory map from the boot loader; the BIOS's differs",
      "Boot loader's memory map unusable: the BIOS's is used",
      "No memory map from the boot loader: its memory size is used",
      "No memory size from the boot loader or the BIOS: memory probed",
  };
  int32_t c = loader_map_check;
  if (c > 0 && c < (int32_t)(sizeof texts / sizeof texts[0])) show(texts[c]);
  if (boot_info.map_faults & kMapRamDropped)
    show("Memory map larger than its table: the smallest RAM ranges go untested");
}

// A note built piece by piece, cut at the row's end.
struct NoteText {
  char text[kCols + 1];
  int32_t n;
};

void add(NoteText& t, const char* s) {
  while (*s && t.n < kCols) t.text[t.n++] = *s++;
  t.text[t.n] = 0;
}

void add_kb(NoteText& t, uint32_t kb) {
  char digits[11];
  int32_t d = 0;
  do {
    digits[d++] = (char)('0' + kb % 10);
    kb /= 10;
  } while (kb);
  while (d > 0 && t.n < kCols) t.text[t.n++] = digits[--d];
  add(t, "K");
}

// After a start whose run places came from the firmware's map: how much
// memory the firmware keeps from the test, and where the tester runs.
void show_run_places() {
  if (!run_places_chosen()) return;
  const RunPlaces& p = boot_info.places;
  NoteText t = {};
  add(t, "Firmware keeps ");
  add_kb(t, boot_info.firmware_kb);
  add(t, ". Tester at ");
  add_kb(t, p.low / 1024);
  if (p.high) {
    add(t, " and ");
    add_kb(t, p.high / 1024);
  } else {
    add(t, " only");
  }
  if (p.wake) {
    add(t, ", wake-up page at ");
    add_kb(t, p.wake / 1024);
  } else {
    add(t, ", no wake-up page");
  }
  show(t.text);
}

// The limits as the menu takes them: a range without memory is refused and
// the whole map stays.  Its note comes before the words' notes, which may
// fill the rows.
void apply_limits() {
  const Options& o = boot_options;
  if (o.lower_page == kNoOption && o.upper_page == kNoOption) return;
  uint32_t lo = o.lower_page != kNoOption ? o.lower_page : v->lower_limit;
  uint32_t hi = o.upper_page != kNoOption ? o.upper_page : v->upper_limit;
  // An upper limit past the memory the tester reaches is the top.
  if (hi > limit_top_pages()) hi = limit_top_pages();
  uint32_t old_lo = v->lower_limit, old_hi = v->upper_limit;
  v->lower_limit = lo;
  v->upper_limit = hi;
  adj_mem();
  if (lo < hi && v->range_pages > 0) return;
  v->lower_limit = old_lo;
  v->upper_limit = old_hi;
  adj_mem();
  range_refused = true;
  show("Refused : lower=/upper= (no memory to test in that range)");
}

// The words not taken, in the line's order; where they do not fit, the
// last row says there are more, and the ignored words give way to the
// refused ones, which name a setting the line asked for and did not get.
void show_word_notes(const Options& o) {
  int32_t total = o.note_count + o.notes_dropped;
  int32_t rows = kNoteLastRow + 1 - note_row;
  int32_t room = total <= rows ? total : rows - 1;
  int32_t refused = 0;
  for (int32_t i = 0; i < o.note_count; i++) refused += o.notes[i].kind == kNoteBadValue;
  int32_t ignored_room = room > refused ? room - refused : 0;
  int32_t shown = 0;
  for (int32_t i = 0; i < o.note_count && shown < room; i++) {
    const OptionNote& n = o.notes[i];
    bool is_refusal = n.kind == kNoteBadValue;
    if (!is_refusal) {
      if (ignored_room == 0) continue;
      ignored_room--;
    }
    show_word(is_refusal ? "Refused : " : "Ignored : ", option_text() + n.start, n.len,
              is_refusal ? "  (malformed: not taken)" : "  (unknown)");
    shown++;
  }
  if (shown < total) show("... and more words not taken");
}

// Each setting of the record to the one who owns it: the serial console,
// the sequence's list, the stop, the keys, the loops and the processors.
// Nothing reads the record for them afterwards.
void hand_out(const Options& o, bool uefi_without_screen) {
  uint32_t port = o.console_port, baud = o.console_baud;
  // A UEFI start without graphics output has no screen to show: the serial
  // port at its fastest takes its place unless console= names one.
  if (uefi_without_screen && port == kNoOption) {
    port = 0;
    baud = kUartClock;
  }
  // The log needs the serial port: COM1 at its default speed unless
  // console= names one.
  if (port <= 1 || o.log) {
    uint32_t com = port <= 1 ? port : 0;
    serial_cons = 1;
    serial_port = kConsolePorts[com];
    serial_divisor = (uint16_t)(kUartClock / baud);
  }
  serial_log = (int16_t)o.log;
  test_list = o.tests;
  stop_plan = {o.passes, o.onpass, o.exitport};
  keys_off = o.nokeys != 0;
  wide_off = o.wide_off != 0;
  if (o.cpus) cpu_choice.limit = o.cpus > (uint32_t)kMaxTestCpus ? kMaxTestCpus : (int32_t)o.cpus;
  if (o.cpu_mode != kNoOption) cpu_choice.mode = (int32_t)o.cpu_mode;
}

}  // namespace

void forget_options() { options_read = false; }

void apply_options_early() {
  if (options_read) return;
  const BootInfo& b = boot_info;
  uint32_t len = b.source == kBootDirect ? 0 : b.cmdline_len;
  if (len > kCmdlineMax - 1) len = kCmdlineMax - 1;
  line_cut = {};
  line_was_cut = b.source != kBootDirect && b.cmdline_cut;
  if (line_was_cut) {
    uint32_t whole = whole_words(b.cmdline, len);
    line_cut = {kNoteUnknown, (uint16_t)(len - whole), whole};
    len = whole;
  }
  // A loader's line with any word of its own wins, whole; without one the
  // block inside the image speaks (a floppy, a disk, a CD, DOS).
  from_block = option_words(b.cmdline, len, true) == 0;
  if (from_block) {
    uint32_t n = 0;
    uint32_t room = option_block.room < kOptionBlockRoom ? option_block.room : kOptionBlockRoom;
    while (n < room && option_block.text[n]) n++;
    parse_options(option_block.text, n, false, &boot_options);
  } else {
    parse_options(b.cmdline, len, true, &boot_options);
  }
  // The serial port a UEFI start without a screen takes is chosen here,
  // not put into the loader's line, so the option block still speaks.
  hand_out(boot_options, b.source == kBootUefi && b.fb.format == kFbNone);
  options_read = true;
}

void apply_options_late() {
  note_row = kNoteFirstRow;
  range_refused = false;
  show_memory_source();
  show_run_places();
  static_assert(kCmdlineMax == 2048, "the note names the room");
  if (boot_info.cmdline_cut && !from_block)
    show("Command line too long: only its first 2047 characters read");
  const Options& o = boot_options;
  apply_limits();
  show_word_notes(o);
  bool cut = line_was_cut && !from_block;
  not_taken = o.note_count + o.notes_dropped + (range_refused ? 1 : 0) + (cut ? 1 : 0);
  find_ticks();
}

const char* applied_options(uint32_t* len) {
  const char* text = option_text();
  uint32_t room = from_block ? kOptionBlockRoom : kCmdlineMax;
  uint32_t n = 0;
  while (n < room && text[n]) n++;
  if (!from_block && n > boot_info.cmdline_len) n = boot_info.cmdline_len;
  // After the loader's name of the image.
  uint32_t i = 0;
  if (!from_block) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
    uint32_t w = i;
    bool name = true;
    for (; w < n && text[w] != ' ' && text[w] != '\t'; w++) name = name && text[w] != '=';
    if (name) i = w;
  }
  while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
  *len = n - i;
  return text + i;
}

int32_t options_not_taken() { return not_taken; }

namespace {

void log_option(const char* kind, const char* word, uint32_t len, const char* why,
                const char* kept) {
  LogLine* l = log_begin(kLogMain, "option");
  if (!l) return;
  log_text(l, "kind", kind);
  log_string(l, "word", word, len < kWordShown ? len : kWordShown);
  log_text(l, "why", why);
  log_text(l, "kept", kept);
  log_send(l);
}

// "lower=1m upper=1m": the words the refused range came from.
void log_range() {
  const Options& o = boot_options;
  char words[2 * kWordShown + 2];
  uint32_t n = 0;
  const OptionNote* limits[] = {&o.lower_word, &o.upper_word};
  for (const OptionNote* w : limits) {
    uint32_t len = w->len < kWordShown ? w->len : kWordShown;
    if (len && n) words[n++] = ' ';
    for (uint32_t i = 0; i < len; i++) words[n++] = option_text()[w->start + i];
  }
  log_option("refused", words, n, "no memory to test in that range", "all memory");
}

}  // namespace

void log_options() {
  const Options& o = boot_options;
  if (line_was_cut && !from_block)
    log_option("cut", boot_info.cmdline + line_cut.start, line_cut.len,
               "the line is longer than 2047 characters: the rest not read", "nothing");
  if (range_refused) log_range();
  for (int32_t i = 0; i < o.note_count; i++) {
    const OptionNote& n = o.notes[i];
    const char* word = option_text() + n.start;
    if (n.kind == kNoteUnknown) {
      log_option("ignored", word, n.len, "not an option", "nothing");
    } else {
      const char* accepts = option_accepts(word, n.len);
      bool other = option_taken(o, word, n.len);
      log_option("refused", word, n.len, accepts ? accepts : "malformed",
                 other ? "another word of the option" : "the default");
    }
  }
  if (o.notes_dropped == 0) return;
  LogLine* l = log_begin(kLogMain, "option");
  if (!l) return;
  log_text(l, "kind", "more");
  log_number(l, "count", (uint32_t)o.notes_dropped);
  log_send(l);
}
