// The AMD64 options menu: eight parameters of the processor's memory
// controller, each with its own dialog, written by amd64_tweak.
#include "chipset/timing.h"
#include "config/popup.h"
#include "config/timing_menu.h"
#include "console/keyboard.h"
#include "console/screen.h"

extern "C" {
int32_t a64_rdwr, a64_wrrd, a64_refresh, a64_cmdrate, a64_bypass, a64_trc, a64_trrd, a64_twr;
}

namespace {

constexpr int32_t kCol = 20, kValueCol = 40, kCurrentCol = 30;

const char* const kItems[] = {
    "(1) Rd-Wr Delay   : ", "(2) Wr-Rd Delay   : ", "(3) Rd/Wr Bypass  : ",
    "(4) Refresh Rate  : ", "(5) Command Rate  :",  "(6) Row Cycle Time: ",
    "(7) RAS-RAS Delay : ", "(8) Write Recovery: ", "(0) Cancel   ",
};

// The new values the dialogs set, in the order of the menu's keys 1 to 8.
enum Param { kRdWr, kWrRd, kBypass, kRefresh, kCmdRate, kTrc, kTrrd, kTwr, kParams };

// A dialog that shows the current value and asks for a number.
struct NumberDialog {
  const char* title;
  const char* range;
  const int32_t* current;
  int32_t width;      // of the current value
  int32_t entry_col;  // of the number entry on row 15
};

const NumberDialog kDialogs[kParams] = {
    {"Rd-Wr delay ", " (2 - 6 cycles)", &a64_rdwr, 4, 28},
    {"Wr-Rd delay ", " (1 - 2 cycles)", &a64_wrrd, 4, 28},
    {"Rd/Wr bypass ", " (2, 4 or 8 )", &a64_bypass, 2, 27},
    {},
    {},
    {"Row cycle time: ", " (7 - 20 cycles)", &a64_trc, 4, 28},
    {"RAS-RAS Delay: ", " (2 - 4 cycles)", &a64_trrd, 2, 28},
    {"Write Recovery: ", " (2 - 3 cycles)", &a64_twr, 2, 28},
};

const char* refresh_text(int32_t code, bool menu) {
  switch (code) {
    case 1:
      return "15.6us";
    case 2:
      return menu ? " 7.8us" : "7.8us ";
    case 3:
      return menu ? " 3.9us" : "3.9us ";
  }
  return "";
}

void show(int32_t row, int32_t value) { dprint(row, kValueCol, (uint32_t)value, 2, 0); }

void draw() {
  cprint(9, kCol, "AMD64 options");
  for (int32_t i = 0; i < 9; i++) cprint(11 + i, kCol, kItems[i]);
  show(11, a64_rdwr);
  show(12, a64_wrrd);
  show(13, a64_bypass);
  cprint(14, 39, refresh_text(a64_refresh, true));
  show(15, a64_cmdrate);
  cprint(15, 42, "T ");
  show(16, a64_trc);
  show(17, a64_trrd);
  show(18, a64_twr);
}

// What ask gives for an entry left with Escape; no parameter is negative.
constexpr int32_t kCancelled = -1;

int32_t entry(int32_t row, int32_t col, int32_t width) {
  uint32_t value = 0;
  if (!read_number(row, col, 0, width, &value)) return kCancelled;
  return value > 0x7FFFFFFF ? 0 : (int32_t)value;
}

int32_t ask(Param which) {
  popclear();
  if (which == kRefresh) {
    cprint(11, kCol, "Refresh rate ");
    cprint(12, kCol, "Current: ");
    cprint(12, kCurrentCol, refresh_text(a64_refresh, false));
    cprint(14, kCol, "New: ");
    cprint(15, kCol, "(1) 15.6us");
    cprint(16, kCol, "(2) 7.8us ");
    cprint(17, kCol, "(3) 3.9us ");
    return entry(14, 27, kFieldChars);
  }
  if (which == kCmdRate) {
    cprint(11, kCol, "Command rate:");
    cprint(13, kCol, "(1) 1T ");
    cprint(14, kCol, "(2) 2T ");
    // The entry right of the title keeps inside the window.
    return entry(11, 38, kPopRight - 38);
  }
  const NumberDialog& d = kDialogs[which];
  cprint(11, kCol, d.title);
  cprint(12, kCol, d.range);
  cprint(13, kCol, "Current: ");
  dprint(13, kCurrentCol, (uint32_t)*d.current, d.width, 0);
  cprint(15, kCol, "New: ");
  return entry(15, d.entry_col, kFieldChars);
}

}  // namespace

// The controller's parameters into the values the dialogs show; one whose
// register cannot be read keeps what it showed before.
void a64_parameter() {
  Amd64Params p = {a64_rdwr,   a64_wrrd, a64_refresh, a64_cmdrate,
                   a64_bypass, a64_trc,  a64_trrd,    a64_twr};
  read_amd64_params(p);
  a64_rdwr = p.rdwr_clocks;
  a64_wrrd = p.wrrd_clocks;
  a64_refresh = p.refresh_option;
  a64_cmdrate = p.cmdrate_clocks;
  a64_bypass = p.bypass_count;
  a64_trc = p.trc_clocks;
  a64_trrd = p.trrd_clocks;
  a64_twr = p.twr_clocks;
}

bool amd64_option() {
  if (!in_range(memctr, 0, kTimingRows - 1) || !timing_table[memctr].amd64) return false;
  a64_parameter();
  draw();
  int32_t nv[kParams] = {};
  for (;;) {
    uint32_t code = get_key();
    if (code == kKeySpace || code == kKey0) return false;
    if (code < kKey1 || code >= kKey1 + kParams) continue;
    Param which = (Param)(code - kKey1);
    int32_t value = ask(which);
    // Escape leaves the dialog with the registers as they are.
    if (value == kCancelled) {
      popclear();
      draw();
      continue;
    }
    nv[which] = value;
    return amd64_tweak(nv[kRdWr], nv[kWrRd], nv[kRefresh], nv[kCmdRate], nv[kTrc], nv[kTrrd],
                       nv[kBypass], nv[kTwr]);
  }
}
