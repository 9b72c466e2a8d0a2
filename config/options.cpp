// The command line parser: text in, an Options record out, nothing else
// touched, so that any line at all (garbage, 4 KB of it) is safe.
#include "config/options.h"

#include "state/run_state.h"
#include "state/variables.h"

extern "C" {
Options boot_options;
// Initialised data, so that the block is in the image's file where the
// host tool finds it; empty until the tool writes it.
OptionBlock option_block = {kOptionBlockMagic, kOptionBlockRoom, {}};
}

namespace {

constexpr uint32_t kUartClock = 115200;  // the 16550's 1.8432 MHz / 16
constexpr uint32_t kDefaultBaud = 9600;
constexpr uint32_t kPageShift = 12;

struct Text {
  const char* p;
  uint32_t n;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool equals(Text t, const char* word) {
  uint32_t i = 0;
  for (; i < t.n; i++) {
    if (!word[i] || word[i] != t.p[i]) return false;
  }
  return word[i] == 0;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

int32_t digit(char c, uint32_t base) {
  int32_t d = -1;
  c = lower(c);
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  return d >= 0 && (uint32_t)d < base ? d : -1;
}

// A decimal number filling the whole text, at most 32 bits.
bool parse_decimal(Text t, uint32_t* value) {
  if (t.n == 0 || t.n > 10) return false;
  uint64_t v = 0;
  for (uint32_t i = 0; i < t.n; i++) {
    int32_t d = digit(t.p[i], 10);
    if (d < 0) return false;
    v = v * 10 + (uint32_t)d;
  }
  if (v > 0xFFFFFFFFull) return false;
  *value = (uint32_t)v;
  return true;
}

// ttyS0 or ttyS1, then optionally ",BAUD" with a speed the UART divides
// exactly from its clock, and Linux's "n8" (no parity, 8 bits) after it.
bool parse_console(Text t, Options* out) {
  if (t.n < 5 || !(equals({t.p, 5}, "ttyS0") || equals({t.p, 5}, "ttyS1"))) return false;
  uint32_t port = (uint32_t)(t.p[4] - '0');
  uint32_t baud = kDefaultBaud;
  if (t.n > 5) {
    if (t.p[5] != ',') return false;
    Text speed = {t.p + 6, t.n - 6};
    if (speed.n > 2 && equals({speed.p + speed.n - 2, 2}, "n8")) speed.n -= 2;
    if (!parse_decimal(speed, &baud) || baud == 0 || baud > kUartClock || kUartClock % baud != 0)
      return false;
  }
  out->console_port = port;
  out->console_baud = baud;
  return true;
}

// Test numbers separated by commas, each a row of the test table, or a
// range "a-b" of them.
bool parse_tests(Text t, Options* out) {
  uint32_t mask = 0;
  uint32_t i = 0;
  while (i <= t.n) {
    uint32_t end = i;
    while (end < t.n && t.p[end] != ',') end++;
    Text item = {t.p + i, end - i};
    uint32_t dash = 0;
    while (dash < item.n && item.p[dash] != '-') dash++;
    uint32_t first = 0, last = 0;
    if (!parse_decimal({item.p, dash}, &first)) return false;
    last = first;
    if (dash < item.n && !parse_decimal({item.p + dash + 1, item.n - dash - 1}, &last))
      return false;
    if (first > last || last >= (uint32_t)kTestRows) return false;
    for (uint32_t n = first; n <= last; n++) mask |= 1u << n;
    i = end + 1;
  }
  out->tests = mask;
  return true;
}

bool parse_cpu_mode(Text t, Options* out) {
  static const struct {
    const char* word;
    CpuMode mode;
  } kModes[] = {{"par", kCpuParallel}, {"rr", kCpuRoundRobin}, {"one", kCpuSingle}};
  for (const auto& m : kModes) {
    if (!equals(t, m.word)) continue;
    out->cpu_mode = (uint32_t)m.mode;
    return true;
  }
  return false;
}

// A full table makes room for a refusal: the latest ignored word gives way
// (it is counted with the others not listed), so that a setting the line
// asked for and did not get is always named.
void note(Options* out, NoteKind kind, const char* line, Text word) {
  int32_t at = out->note_count;
  if (at == kMaxOptionNotes) {
    out->notes_dropped++;
    int32_t gone = at - 1;
    while (gone >= 0 && out->notes[gone].kind != kNoteUnknown) gone--;
    if (kind == kNoteUnknown || gone < 0) return;
    for (int32_t i = gone; i + 1 < at; i++) out->notes[i] = out->notes[i + 1];
    at--;
  } else {
    out->note_count++;
  }
  uint32_t len = word.n > 0xFFFF ? 0xFFFF : word.n;
  out->notes[at] = {kind, (uint16_t)len, (uint32_t)(word.p - line)};
}

// An I/O port as 0x and one to four hex digits; port 0 (the DMA
// controller's) never takes a verdict.
bool parse_port(Text t, uint32_t* port) {
  if (t.n < 3 || t.n > 6 || t.p[0] != '0' || lower(t.p[1]) != 'x') return false;
  uint32_t value = 0;
  for (uint32_t i = 2; i < t.n; i++) {
    int32_t d = digit(t.p[i], 16);
    if (d < 0) return false;
    value = value * 16 + (uint32_t)d;
  }
  if (value == 0) return false;
  *port = value;
  return true;
}

bool parse_onpass(Text t, Options* out) {
  const char* const names[] = {"halt", "reboot", "off"};
  for (uint32_t i = 0; i < 3; i++) {
    if (!equals(t, names[i])) continue;
    out->onpass = i;
    return true;
  }
  return false;
}

// A count from 1: a refused one leaves the earlier value.
bool parse_count(Text t, uint32_t* n) {
  uint32_t value = 0;
  if (!parse_decimal(t, &value) || value == 0) return false;
  *n = value;
  return true;
}
bool take_passes(Text t, Options* out) { return parse_count(t, &out->passes); }
bool take_cpus(Text t, Options* out) { return parse_count(t, &out->cpus); }
bool take_exitport(Text t, Options* out) { return parse_port(t, &out->exitport); }

bool take_wide(Text t, Options* out) {
  bool good = equals(t, "off") || equals(t, "on");
  if (good) out->wide_off = equals(t, "off");
  return good;
}

// The flags: the word alone (take_word sees to that).
bool take_log(Text, Options* out) {
  out->log = 1;
  return true;
}
bool take_nokeys(Text, Options* out) {
  out->nokeys = 1;
  return true;
}

bool take_size(Text t, uint32_t* pages) { return parse_size(t.p, t.n, pages); }
bool take_lower(Text t, Options* out) { return take_size(t, &out->lower_page); }
bool take_upper(Text t, Options* out) { return take_size(t, &out->upper_page); }

// The options and what each takes.  A flag is a word alone: a value after
// it is malformed.  The texts are what a refusal names (the log's option
// events; tools/sievetron-options says the same).
struct Key {
  const char* name;
  bool (*take)(Text value, Options* out);
  const char* accepts;
  bool flag;
};
const Key kKeys[] = {
    {"console", parse_console, "ttyS0 or ttyS1, then ,BAUD for a rate that divides 115200", false},
    {"tests", parse_tests, "test numbers 0 to 10 and ranges a-b of them, parted by commas", false},
    {"lower", take_lower, "a size below 16384g: a number (0x hex, 0 octal), then k, m, g or p",
     false},
    {"upper", take_upper, "a size below 16384g: a number (0x hex, 0 octal), then k, m, g or p",
     false},
    {"wide", take_wide, "on or off", false},
    {"log", take_log, "the word alone, no value", true},
    {"nokeys", take_nokeys, "the word alone, no value", true},
    {"passes", take_passes, "a number from 1 to 4294967295", false},
    {"onpass", parse_onpass, "halt, reboot or off", false},
    {"exitport", take_exitport, "an I/O port from 0x1 to 0xffff", false},
    {"cpus", take_cpus, "a number from 1 to 4294967295", false},
    {"cpumode", parse_cpu_mode, "par, rr or one", false},
};
constexpr int32_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
static_assert(kKeyCount <= 32, "Options.taken has a bit a key");

// The row of a word's option, or -1: a flag is known without a value, any
// other option only with one.
int32_t key_of(Text word) {
  uint32_t eq = 0;
  while (eq < word.n && word.p[eq] != '=') eq++;
  for (int32_t k = 0; k < kKeyCount; k++) {
    if (!equals({word.p, eq}, kKeys[k].name)) continue;
    return kKeys[k].flag || eq < word.n ? k : -1;
  }
  return -1;
}

// One word: a known option with a good value fills its field.
void take_word(const char* line, Text word, Options* out) {
  int32_t k = key_of(word);
  if (k < 0) {
    note(out, kNoteUnknown, line, word);
    return;
  }
  uint32_t eq = 0;
  while (eq < word.n && word.p[eq] != '=') eq++;
  Text value = {word.p + eq + 1, eq < word.n ? word.n - eq - 1 : 0};
  bool good = (!kKeys[k].flag || eq == word.n) && kKeys[k].take(value, out);
  if (!good) {
    note(out, kNoteBadValue, line, word);
    return;
  }
  out->taken |= 1u << k;
  uint32_t len = word.n > 0xFFFF ? 0xFFFF : word.n;
  OptionNote w = {kNoteBadValue, (uint16_t)len, (uint32_t)(word.p - line)};
  if (equals({word.p, eq}, "lower")) out->lower_word = w;
  if (equals({word.p, eq}, "upper")) out->upper_word = w;
}

}  // namespace

bool parse_size(const char* text, uint32_t len, uint32_t* pages) {
  if (len == 0) return false;
  uint32_t shift = 0;
  switch (lower(text[len - 1])) {
    case 'k':
      shift = 10;
      break;
    case 'm':
      shift = 20;
      break;
    case 'g':
      shift = 30;
      break;
    case 't':
      shift = 40;
      break;
    case 'p':
      shift = kPageShift;
      break;
  }
  if (shift) len--;
  uint32_t base = 10, i = 0;
  if (len >= 2 && text[0] == '0' && lower(text[1]) == 'x') {
    base = 16;
    i = 2;
  } else if (len >= 2 && text[0] == '0') {
    base = 8;
    i = 1;
  }
  if (i == len) return false;
  // 2^32 pages are 2^44 bytes: a value past 2^52 cannot be a size here, and
  // stopping there keeps the 64-bit arithmetic from wrapping.
  uint64_t value = 0;
  for (; i < len; i++) {
    int32_t d = digit(text[i], base);
    if (d < 0) return false;
    value = value * base + (uint32_t)d;
    if (value >> 52) return false;
  }
  if (shift >= kPageShift) {
    uint32_t up = shift - kPageShift;
    if (value > (0xFFFFFFFFull >> up)) return false;
    *pages = (uint32_t)(value << up);
  } else {
    uint64_t page_count = value >> (kPageShift - shift);
    if (page_count > 0xFFFFFFFFull) return false;
    *pages = (uint32_t)page_count;
  }
  return true;
}

namespace {

// The words of a line in turn, the loader's name of the image passed over.
struct Words {
  const char* line;
  uint32_t len, i;
  bool first, skip_name;
};

bool next_word(Words* w, Text* word) {
  while (w->i < w->len) {
    while (w->i < w->len && blank(w->line[w->i])) w->i++;
    uint32_t start = w->i;
    while (w->i < w->len && w->line[w->i] && !blank(w->line[w->i])) w->i++;
    if (w->i == start) return false;  // a NUL ends the line
    *word = {w->line + start, w->i - start};
    bool name = w->first && w->skip_name;
    for (uint32_t k = 0; name && k < word->n; k++) name = word->p[k] != '=';
    w->first = false;
    if (!name) return true;
  }
  return false;
}

}  // namespace

void parse_options(const char* line, uint32_t len, bool skip_name, Options* out) {
  *out = Options{};
  out->console_port = out->lower_page = out->upper_page = out->exitport = kNoOption;
  out->console_baud = kDefaultBaud;
  out->onpass = kOnPassHalt;
  out->cpu_mode = kNoOption;
  Words w = {line, len, 0, true, skip_name};
  Text word;
  while (next_word(&w, &word)) take_word(line, word, out);
}

const char* option_accepts(const char* word, uint32_t len) {
  int32_t k = key_of({word, len});
  return k >= 0 ? kKeys[k].accepts : nullptr;
}

bool option_taken(const Options& o, const char* word, uint32_t len) {
  int32_t k = key_of({word, len});
  return k >= 0 && (o.taken >> k & 1);
}

uint32_t option_words(const char* line, uint32_t len, bool skip_name) {
  Words w = {line, len, 0, true, skip_name};
  Text word;
  uint32_t n = 0;
  while (next_word(&w, &word)) n++;
  return n;
}

uint32_t whole_words(const char* line, uint32_t len) {
  while (len > 0 && !blank(line[len - 1])) len--;
  return len;
}
