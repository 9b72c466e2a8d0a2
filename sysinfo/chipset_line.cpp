// The chipset line (row 5), the settings line (row 6) and the ECC column of
// the status line, laid out from what the chipset decoders report.  The
// cursors col and col2 run along rows 5 and 6 as the pieces are written.
#include "sysinfo/chipset_line.h"

#include "chipset/controller.h"
#include "chipset/mca.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "sysinfo/cpu_info.h"

namespace {

constexpr int32_t kChipsetRow = 5;
constexpr int32_t kSettingsRow = 6;
constexpr int32_t kNameCol = 10;
constexpr int32_t kEccStatusRow = 10;  // the ECC column of the status line
constexpr int32_t kEccStatusCol = 46;
constexpr uint32_t kScanF1 = 0x3B;  // held while the screen is built: skip the readers

const ChipsetRow& row() { return chipset_table[mem_ctrl.index]; }

int32_t length(const char* s) {
  int32_t n = 0;
  while (s[n]) n++;
  return n;
}

int32_t digits(uint32_t v) {
  int32_t n = 1;
  while (v >= 10) {
    v /= 10;
    n++;
  }
  return n;
}

// Row 5 at col + at, then col moves on by advance.
void put5(int32_t at, const char* text, int32_t advance) {
  cprint(kChipsetRow, col + at, text);
  col += advance;
}

// Row 6 at col2 + at, then col2 moves on by advance.
void put6(int32_t at, const char* text, int32_t advance) {
  cprint(kSettingsRow, col2 + at, text);
  col2 += advance;
}

// A number on row 6 and the dash after it; a field wider than one digit
// moves the dash along instead of covering it.
void put6_number(uint32_t value, const char* after) {
  dprint(kSettingsRow, col2, value, 1, 0);
  col2 += digits(value);
  put6(0, after, length(after));
}

// "(ECC : " and the pieces that follow it, by capability and mode.
void show_ecc() {
  int32_t cap = mem_ctrl.ecc_cap, mode = mem_ctrl.ecc_mode;
  bool detect_shown = false, closed = false;
  if (cap & kEccDetect) {
    put5(0, "(ECC : ", 0);
    detect_shown = (mode & kEccDetect) != 0;
    if (detect_shown) {
      put5(7, "Detect", 13);
    } else {
      put5(7, "Disabled)", 16);
    }
  }
  if (mode & kEccCorrect) {
    put5(0, " / ", 0);
    if (cap & kEccChipkill) {
      put5(3, "Correct -", 12);
    } else {
      put5(3, "Correct)", 11);
    }
    closed = true;
  }
  if ((mode & kEccDetect) && (cap & kEccChipkill)) {
    put5(0, " Chipkill : ", 0);
    if (mode & kEccChipkill) {
      put5(12, "On)", 15);
    } else {
      put5(12, "Off)", 16);
    }
    closed = true;
  }
  if (detect_shown && !closed) put5(0, ")", 1);
  if (mode & kEccScrub) {
    put5(0, " Scrub", 0);
    put5(6, "+ ", 7);
  }
}

// The FSB field: its label one column on or right at col, the clock in a
// three-digit field, and "Mhz".
struct FsbLayout {
  const char* label;
  int32_t offset;
};
const FsbLayout kFsbLayouts[] = {
    {"", 0},
    {"/ FSB : ", 1},
    {"/ FSB : ", 0},
    {"- FSB : ", 1},
};

void show_fsb(FsbField how, uint32_t mhz) {
  const FsbLayout& l = kFsbLayouts[(int32_t)how];
  put5(l.offset, l.label, 8 + l.offset);
  dprint(kChipsetRow, col, mhz, 3, 0);
  col += 3;
  put5(1, "Mhz", 4);
}

// The head of the settings line: the clock and its DDR rate.
void show_mem_clock(const ClockReport& c) {
  put6(0, "Settings: ", 10);
  put6(0, c.mem_label == ClockLabel::kFsb ? "FSB : " : "RAM : ", 6);
  dprint(kSettingsRow, col2, c.mem_clock_mhz, 3, 0);
  col2 += 3;
  put6(1, "Mhz ", 5);
  put6(0, "(DDR", 4);
  dprint(kSettingsRow, col2, c.ddr_rate_mhz, 3, 0);
  col2 += 3;
  put6(0, ")", 1);
}

const char* const kChannelTexts[] = {
    "",
    "/ Single Channel (64 bits)",
    "/ Dual Channel (128 bits)",
    "/ Dual Channel (Asymmetric)",
    "/ Dual Channel (Interleaved)",
};

}  // namespace

// The model goes over the blank that follows the name ("Intel ").
void show_clocks(const ClockReport& c) {
  if (c.model == MobileModel::kI855gm) put5(-1, "i855GM/GME ", 10);
  if (c.model == MobileModel::kI852) put5(-1, "i852PM/GM ", 9);
  if (c.mem_clock_known) show_mem_clock(c);
  if (c.fsb_field != FsbField::kNone) show_fsb(c.fsb_field, c.fsb_mhz);
  if (c.platform != Platform::kNone) {
    put5(1, c.platform == Platform::kCentrino ? "/ Centrino Mobile Platform" : "/ Mobile Platform",
         0);
  }
}

// "/ CAS : " and the latencies joined by dashes; a latency the controller
// gives no value for is left out with its dash.
void show_timings(const TimingReport& t) {
  if (!t.shown) return;
  if (t.pat != PatMode::kNotShown) {
    put5(1, t.pat == PatMode::kEnabled ? "- PAT : Enabled" : "- PAT : Disabled", 0);
  }
  if (t.dram_type != DramType::kNotShown) {
    put5(1, t.dram_type == DramType::kDdr2 ? "- Type : DDR-II" : "- Type : DDR-I", 0);
  }
  put6(1, "/ CAS : ", 9);
  if (t.cas_tenths != kNotKnown) {
    put6_number(t.cas_tenths / 10, t.cas_tenths % 10 == 5 ? ".5-" : "-");
  }
  put6_number(t.rcd_clocks, "-");
  put6_number(t.rp_clocks, "-");
  if (t.ras_clocks != kNotKnown) {
    dprint(kSettingsRow, col2, t.ras_clocks, 1, 0);
    col2 += digits(t.ras_clocks) + 1;
  }
  if (t.channels != Channels::kNotShown) put6(0, kChannelTexts[(int32_t)t.channels], 0);
}

extern "C" {

void find_controller() {
  identify_controller();
  set_ecc_polling(-1);
  show_controller();
}

// The processor's machine-check banks are polled beside the chipset's log
// unless the operator turns polling off; the column names them ("MCA")
// where the chipset's log is not polled.
void set_ecc_polling(int32_t setting) {
  bool mca = choose_mca_polling(setting);
  if (choose_ecc_polling(setting)) {
    cprint(kEccStatusRow, kEccStatusCol, row().poll_default ? " on" : " ON");
  } else if (mca) {
    cprint(kEccStatusRow, kEccStatusCol, "MCA");
  } else {
    cprint(kEccStatusRow, kEccStatusCol, "off");
  }
}

void show_controller() {
  if (mem_ctrl.index == 0) return;
  col = kNameCol;
  put5(0, row().name, length(row().name));
  put5(0, " ", 1);
  show_ecc();
  col2 = 0;
  if (get_key() == kScanF1) return;
  if (!readers_usable()) return;
  show_clocks(read_clocks(extclock / 1000));
  show_timings(read_timings());
}

}  // extern "C"
