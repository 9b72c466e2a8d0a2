// The memory controller in use: lookup by host bridge identifiers, the ECC
// polling switch, the error poll and the chipset line of the start-up screen.
#include "chipset/controller.h"

#include "chipset/regs.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace {

constexpr int32_t kChipsetRow = 5;
constexpr int32_t kNameCol = 10;
constexpr int32_t kEccStatusRow = 10;  // the ECC column of the status line
constexpr int32_t kEccStatusCol = 46;
constexpr uint32_t kScanF1 = 0x3B;  // held while the screen is built: skip the readers
constexpr uint32_t kRegVendor = 0x00;
constexpr uint32_t kRegDevice = 0x02;

const ChipsetRow& row() { return chipset_table[mem_ctrl.index]; }

int32_t lookup() {
  uint32_t vendor = host_read(kRegVendor, 2);
  uint32_t device = 0;
  if (pci_conf_read(0, kHostDev, 0, kRegDevice, 2, &device) != 0) return 0;
  for (int32_t i = 1; i < kChipsetRows; i++) {
    if (chipset_table[i].vendor_id == vendor && chipset_table[i].device_id == device) return i;
  }
  return 0;
}

void print5(const char* text, int32_t advance) {
  cprint(kChipsetRow, col, text);
  col += advance;
}

int32_t length(const char* s) {
  int32_t n = 0;
  while (s[n]) n++;
  return n;
}

// "(ECC : " and the pieces that follow it, by capability and mode.
void show_ecc() {
  int32_t cap = mem_ctrl.ecc_cap, mode = mem_ctrl.ecc_mode;
  bool detect_shown = false, closed = false;
  if (cap & kEccDetect) {
    cprint(kChipsetRow, col, "(ECC : ");
    if (mode & kEccDetect) {
      cprint(kChipsetRow, col + 7, "Detect");
      col += 13;
      detect_shown = true;
    } else {
      cprint(kChipsetRow, col + 7, "Disabled)");
      col += 16;
    }
  }
  if (mode & kEccCorrect) {
    cprint(kChipsetRow, col, " / ");
    if (cap & kEccChipkill) {
      cprint(kChipsetRow, col + 3, "Correct -");
      col += 12;
    } else {
      cprint(kChipsetRow, col + 3, "Correct)");
      col += 11;
    }
    closed = true;
  }
  if ((mode & kEccDetect) && (cap & kEccChipkill)) {
    cprint(kChipsetRow, col, " Chipkill : ");
    if (mode & kEccChipkill) {
      cprint(kChipsetRow, col + 12, "On)");
      col += 15;
    } else {
      cprint(kChipsetRow, col + 12, "Off)");
      col += 16;
    }
    closed = true;
  }
  if (detect_shown && !closed) print5(")", 1);
  if (mode & kEccScrub) {
    cprint(kChipsetRow, col, " Scrub");
    cprint(kChipsetRow, col + 6, "+ ");
    col += 7;
  }
}

}  // namespace

extern "C" {

MemCtrl mem_ctrl = {0, 0, -1, -1};

void find_controller() {
  mem_ctrl.index = lookup();
  // A restart looks the controller up afresh: nothing is determined yet.
  mem_ctrl.ecc_cap = -1;
  mem_ctrl.ecc_mode = -1;
  row().ecc_setup();
  set_ecc_polling(-1);
  show_controller();
}

void set_ecc_polling(int32_t setting) {
  if (setting == -1) setting = row().poll_default;
  if (setting != 0 && (mem_ctrl.ecc_mode & kEccDetect)) {
    mem_ctrl.poll_on = 1;
    cprint(kEccStatusRow, kEccStatusCol, row().poll_default ? " on" : " ON");
  } else {
    mem_ctrl.poll_on = 0;
    cprint(kEccStatusRow, kEccStatusCol, "off");
  }
}

void poll_errors() {
  if (mem_ctrl.poll_on) row().ecc_poll();
}

void show_controller() {
  if (mem_ctrl.index == 0) return;
  col = kNameCol;
  print5(row().name, length(row().name));
  print5(" ", 1);
  show_ecc();
  col2 = 0;
  if (get_key() == kScanF1) return;
  // The readers compute with the x87, which the entry code initialises only
  // when CPUID reports an FPU.
  if (!(cpu_id.features & kCpuidFpu)) return;
  row().fsb_reader();
  row().timing_reader();
}

}  // extern "C"
