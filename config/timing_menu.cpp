// The memory-timing menus: the controller check and disclaimer, the timing
// menu of each controller family and its prompts, and the CAS lists.
#include "config/timing_menu.h"

#include "chipset/timing.h"
#include "config/popup.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "errors/progress.h"

extern "C" {
int32_t disclaimer_shown;
}

namespace {

constexpr int32_t kTitleRow = 9, kTitleCol = 18;
constexpr int32_t kItemRow = 11, kItemCol = 21;
constexpr int32_t kPromptRow = 11, kPromptCol = 24, kEntryCol = 31;
constexpr int32_t kListRow = 13;
// The disclaimer stays this long, in milliseconds: long enough to read,
// the same on every processor.
constexpr uint32_t kDisclaimerMs = 2500;
// Bits 1..0 of the word at window + 0x120: the memory type, 2 for DDR-II.
constexpr uint32_t kMemType = 0x120;
constexpr uint32_t kDdr2 = 2;

// Every controller with a CAS writer lists tCAS; the i925X/XE too, so that
// each item names what its key does.
const char* const kCasMenu[] = {"(1) Modify All   ", "(2) Modify tCAS  ", "(3) Modify tRCD  ",
                                "(4) Modify tRP   ", "(5) Modify tRAS  ", "(0) Cancel"};
const char* const kAmd64Menu[] = {"(1) Modify All   ", "(2) Modify tRCD  ", "(3) Modify tRP   ",
                                  "(4) Modify tRAS  ", "(5) AMD64 Options", "(0) Cancel"};
const char* const kDdrList[] = {"(1) CAS 2.5 ", "(2) CAS 2   ", "(3) CAS 3   "};
const char* const kDdr2List[] = {"(1) CAS 4 ", "(2) CAS 3 ", "(3) CAS 5 "};

enum Action { kIgnore, kLeave, kAll, kAllButCas, kCas, kRcd, kRp, kRas, kOptions };
// What the digit keys 0 to 9 do in the two menus.
constexpr Action kCasKeys[10] = {kLeave, kAll, kCas, kRcd, kRp, kRas, kOptions};
constexpr Action kAmd64Keys[10] = {kLeave, kAllButCas, kRcd, kRp, kRas, kOptions};

void draw_menu(const char* const* items, int32_t n) {
  cprint(kTitleRow, kTitleCol, "Modify Timing:");
  for (int32_t i = 0; i < n; i++) cprint(kItemRow + i, kItemCol, items[i]);
}

// What get_cas gives for an entry left with Escape; no option is negative.
constexpr int32_t kCancelled = -1;

// A typed timing, or kCancelled.  A number beyond any timing reads as 0,
// which the writers take as "leave as it is".
int32_t entry(int32_t row, int32_t col) {
  uint32_t value = 0;
  if (!read_number(row, col, 0, kFieldChars, &value)) return kCancelled;
  return value > 0x7FFFFFFF ? 0 : (int32_t)value;
}

// False when the operator left the entry with Escape.
bool ask(const char* label, int32_t* value) {
  cprint(kPromptRow, kPromptCol, label);
  *value = entry(kPromptRow, kEntryCol);
  return *value != kCancelled;
}

// True when new timings were written.
bool act(Action a) {
  int32_t c = 0, r = 0, p = 0, s = 0;
  popclear();
  // Escape at any prompt drops the whole change: nothing is written and the
  // run goes on.
  bool typed = true;
  switch (a) {
    case kAll:
      c = get_cas();
      popclear();
      typed = c != kCancelled;
      [[fallthrough]];
    case kAllButCas:
      typed = typed && ask("tRCD: ", &r);
      popclear();
      typed = typed && ask("tRP: ", &p);
      popclear();
      typed = typed && ask("tRAS: ", &s);
      popclear();
      break;
    case kCas:
      c = get_cas();
      typed = c != kCancelled;
      break;
    case kRcd:
      typed = ask("tRCD: ", &r);
      break;
    case kRp:
      typed = ask("tRP: ", &p);
      break;
    case kRas:
      typed = ask("tRAS: ", &s);
      break;
    case kOptions:
      if (amd64_option()) return true;
      popclear();
      return false;
    default:
      return false;
  }
  return typed && change_timing(c, r, p, s);
}

// Polls until a key of the menu acts; Space leaves like 0.  True when new
// timings were written.
bool run_menu(const Action* keys) {
  for (;;) {
    uint32_t code = get_key();
    if (code == kKeySpace) return false;
    int32_t d = code == kKey0                   ? 0
                : code >= kKey1 && code < kKey0 ? (int32_t)(code - kKey1 + 1)
                                                : -1;
    if (d < 0 || keys[d] == kIgnore) continue;
    return keys[d] != kLeave && act(keys[d]);
  }
}

bool ddr2_fitted() {
  uint32_t window = mch_window();
  return window && (mmio_read32(window + kMemType) & 3) == kDdr2;
}

}  // namespace

bool get_menu() {
  find_memctr();
  disclaimer();
  popclear();
  if (memctr == kRowAmd64) {
    draw_menu(kAmd64Menu, 6);
    wait_keyup();
    return get_option_1();
  }
  if (in_range(memctr, 1, kRowI945)) {
    draw_menu(kCasMenu, 6);
    wait_keyup();
    return get_option();
  }
  popclear();
  return false;
}

void disclaimer() {
  if (!in_range(memctr, 0, kTimingRows - 1)) {
    popclear();
    wait_keyup();
    cprint(11, 20, "   Chipset     ");
    cprint(12, 20, "Not supported !");
    // Until a key comes and goes: a serial terminal sends no releases, so
    // waiting for a release alone would not hold the message there.
    while (!get_key()) {
    }
    wait_keyup();
    popclear();
    return;
  }
  if (disclaimer_shown) return;
  popclear();
  cprint(9, 19, "Disclaimer : ");
  cprint(11, 19, "Modifying timing may ");
  cprint(12, 19, "cause system instability");
  cprint(13, 19, "proceed at your own risk");
  sleep(kDisclaimerMs, 1);
  disclaimer_shown = 1;
  popclear();
}

bool get_option() { return run_menu(kCasKeys); }

bool get_option_1() { return run_menu(kAmd64Keys); }

int32_t get_cas() {
  const char* const* list = kDdrList;
  int32_t items = 3;
  if (memctr == kRowI925x || ((memctr == kRowI915 || memctr == kRowI945) && ddr2_fitted())) {
    list = kDdr2List;
  }
  // The i945 offers only the first two latencies of its list.
  if (memctr == kRowI945) items = 2;
  cprint(kPromptRow, kPromptCol, "tCAS:  ");
  for (int32_t i = 0; i < items; i++) cprint(kListRow + i, kPromptCol, list[i]);
  int32_t c = entry(kPromptRow, kEntryCol);
  popclear();
  return c;
}
