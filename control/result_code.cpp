// The result code's line, built from the run's own records: the counts in
// `variables`, the BadRAM patterns (errors/badram) as the one list of bad
// addresses, and the verdict the stop gave.
#include "control/result_code.h"

#include "acpi/smbios.h"
#include "config/options.h"
#include "console/hooks.h"
#include "console/keyboard.h"
#include "console/qr.h"
#include "console/qr_screen.h"
#include "console/text.h"
#include "control/version.h"
#include "errors/badram.h"
#include "errors/error_state.h"
#include "state/run_state.h"
#include "state/variables.h"

namespace {

constexpr int32_t kPageShift = 12;
constexpr uint32_t kPageBits = 20;  // page numbers below 4 GB
constexpr uint32_t kPagesPerMb = 256, kPagesPerGb = 256 * 1024;
// A verdict word is short; anything past this is cut.
constexpr uint32_t kVerdictMax = 16;
// " +4294967295 more"
constexpr uint32_t kMoreMax = 17;

// The verdict of the stop, kept for the menu's code after it.  A copy, not
// a pointer: the image may move after it was stored.
char final_verdict[kVerdictMax + 1];

uint32_t count_of(int32_t value) { return value > 0 ? (uint32_t)value : 0; }

// The pages a BadRAM pattern covers, as blocks of equal size: the mask's
// clear page bits from bit 0 up make one block of 2^run pages, every other
// clear bit doubles the blocks.
struct Blocks {
  uint32_t base;    // the first block's first page
  uint32_t run;     // log2 of the pages a block
  uint32_t spread;  // the clear page bits above the run
  uint32_t count;   // 2 to the bits of spread
};

Blocks blocks_of(const BadramPattern& p) {
  uint32_t mask = p.mask >> kPageShift, clear = ~mask & ((1u << kPageBits) - 1);
  Blocks b{(p.addr & p.mask) >> kPageShift, 0, 0, 1};
  while (b.run < kPageBits && (clear >> b.run & 1)) b.run++;
  b.spread = clear & ~((1u << b.run) - 1);
  for (uint32_t bit = b.run; bit < kPageBits; bit++) {
    if (b.spread >> bit & 1) b.count *= 2;
  }
  return b;
}

// Block j's first page: j's bits spread over the clear bits, low to high,
// so that the blocks come in ascending order.
uint32_t block_page(const Blocks& b, uint32_t j) {
  uint32_t page = b.base;
  for (uint32_t bit = b.run; bit < kPageBits && j; bit++) {
    if (!(b.spread >> bit & 1)) continue;
    if (j & 1) page |= 1u << bit;
    j >>= 1;
  }
  return page;
}

// "4K$0x1234000": the size as the kernel's memparse reads it, the largest
// unit that divides it, then the first byte.
void range_text(TextLine& l, uint32_t page, uint32_t run) {
  uint32_t pages = 1u << run;
  if (pages % kPagesPerGb == 0) {
    l.number(pages / kPagesPerGb);
    l.put('G');
  } else if (pages % kPagesPerMb == 0) {
    l.number(pages / kPagesPerMb);
    l.put('M');
  } else {
    l.number(pages * 4);
    l.put('K');
  }
  l.put('$');
  l.hex(page << kPageShift);
}

uint32_t text_length(uint32_t page, uint32_t run) {
  char buf[32];
  TextLine l{buf, sizeof buf, 0};
  range_text(l, page, run);
  return l.n;
}

// The patterns' order by their lowest page.
int32_t sorted_patterns(int32_t* order) {
  int32_t n = error_state.patn_count < 0              ? 0
              : error_state.patn_count > kMaxPatterns ? kMaxPatterns
                                                      : error_state.patn_count;
  for (int32_t i = 0; i < n; i++) {
    int32_t k = i;
    uint32_t base = blocks_of(error_state.patterns[i]).base;
    while (k > 0 && blocks_of(error_state.patterns[order[k - 1]]).base > base) {
      order[k] = order[k - 1];
      k--;
    }
    order[k] = i;
  }
  return n;
}

// The ranges, while each leaves room for the count of those after it.
void bad_pages(TextLine& l) {
  int32_t order[kMaxPatterns];
  int32_t n = sorted_patterns(order);
  uint32_t total = 0;
  for (int32_t i = 0; i < n; i++) total += blocks_of(error_state.patterns[order[i]]).count;
  uint32_t listed = 0;
  bool full = false;
  for (int32_t i = 0; i < n && !full; i++) {
    Blocks b = blocks_of(error_state.patterns[order[i]]);
    for (uint32_t j = 0; j < b.count; j++) {
      uint32_t page = block_page(b, j);
      uint32_t need = 1 + text_length(page, b.run) + (listed + 1 < total ? kMoreMax : 0);
      if (listed == 0) need += 7;  // "memmap="
      if (l.n + need + 1 > l.room) {
        full = true;
        break;
      }
      l.text(listed ? "," : " memmap=");
      range_text(l, page, b.run);
      listed++;
    }
  }
  if (listed == total) return;
  // Whole or not at all: a count cut short would be a wrong one.
  char more[kMoreMax + 1];
  TextLine m{more, sizeof more, 0};
  m.text(" +");
  m.number(total - listed);
  m.text(" more");
  if (l.n + m.n < l.room) l.text(more);
}

// The machine's serial number from the firmware's tables, one word: a
// blank or any other character outside '!' to '~' becomes '_'.
void machine_id(TextLine& l) {
  const char* serial = smbios.system.serial;
  if (!smbios_serial_known(serial)) return;
  l.text(" id=");
  for (const char* c = serial; *c; c++) l.put(*c > ' ' && *c <= '~' ? *c : '_');
}

bool stopped() {
  return final_verdict[0] && stop_plan.passes && count_of(v->pass_count) >= stop_plan.passes;
}

// The notes beside the code: what the line says, for the eye.
struct Notes {
  char title[24], result[32], passes[24], errors[24];
};

void show(const char* verdict, const char* last) {
  static char line[kQrMaxBytes + 1];
  static QrSymbol symbol;
  static Notes notes;
  uint32_t len = result_line(line, sizeof line, verdict);
  if (!qr_encode((const uint8_t*)line, len, kQrMaxVersion, -1, &symbol)) return;
  TextLine t{notes.title, sizeof notes.title, 0}, r{notes.result, sizeof notes.result, 0};
  TextLine p{notes.passes, sizeof notes.passes, 0}, e{notes.errors, sizeof notes.errors, 0};
  t.text("Sievetron ");
  t.text(kVersion);
  r.text("Result: ");
  r.text(verdict);
  p.text("Passes: ");
  p.number(count_of(v->pass_count));
  e.text("Errors: ");
  e.number(count_of(error_state.err_count));
  const char* lines[] = {notes.title,          notes.result,   notes.passes, notes.errors, "",
                         "The code holds the", "result line.", "",           last};
  qr_screen_show(symbol, lines, sizeof lines / sizeof *lines);
}

// The code stays until a key is pressed, Escape included: the screen it
// covered then comes back, where the keys act as before.
void until_key() {
  for (;;) {
    uint32_t code = get_key();
    if (code && !(code & kKeyUp)) break;
  }
  // Its release, which the run's keys would take for a press.
  wait_keyup();
  qr_screen_restore();
}

}  // namespace

uint32_t result_line(char* out, uint32_t room, const char* verdict) {
  if (!room) return 0;
  TextLine l{out, room, 0};
  out[0] = 0;
  l.text("sievetron ");
  l.text(kVersion);
  l.text(" result=");
  for (uint32_t i = 0; verdict && verdict[i] && i < kVerdictMax; i++) {
    char c = verdict[i];
    l.put(c > ' ' && c <= '~' ? c : '?');
  }
  l.text(" passes=");
  l.number(count_of(v->pass_count));
  l.text(" errors=");
  l.number(count_of(error_state.err_count));
  if (high_errs > 0) {
    l.text(" above4g=");
    l.number(count_of(high_errs));
  }
  machine_id(l);
  bad_pages(l);
  return l.n;
}

void show_result_code(const char* verdict) {
  uint32_t i = 0;
  for (; verdict && verdict[i] && i < kVerdictMax; i++) final_verdict[i] = verdict[i];
  final_verdict[i] = 0;
  // With nokeys no key may take it away: it stays.
  if (keys_off) {
    show(final_verdict, "");
    return;
  }
  show(final_verdict, "Any key: the screen");
  until_key();
}

void result_code_until_key() {
  show(stopped() ? final_verdict : "running", "Any key: back");
  until_key();
}
