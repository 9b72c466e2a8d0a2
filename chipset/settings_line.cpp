// The integer pieces of the chipset and settings lines.
#include "chipset/fsb.h"
#include "console/screen.h"

namespace {
constexpr int32_t kChipsetRow = 5;
constexpr int32_t kSettingsRow = 6;

int32_t digits(uint32_t v) {
  int32_t n = 1;
  while (v >= 10) {
    v /= 10;
    n++;
  }
  return n;
}
}  // namespace

void print_fsb_field(const char* label, int32_t offset, uint32_t mhz, int32_t mhz_advance) {
  cprint(kChipsetRow, col + offset, label);
  col += 8 + offset;
  dprint(kChipsetRow, col, mhz, 3, 0);
  col += 3;
  cprint(kChipsetRow, col + 1, "Mhz");
  col += mhz_advance;
}

void put_timing(const char* text) {
  cprint(kSettingsRow, col2, text);
  int32_t n = 0;
  while (text[n]) n++;
  col2 += n;
}

// A field wider than one digit moves the dash along instead of covering it.
void put_timing_number(uint32_t value) {
  dprint(kSettingsRow, col2, value, 1, 0);
  col2 += digits(value);
  put_timing("-");
}

void put_ras(uint32_t value) {
  dprint(kSettingsRow, col2, value, 1, 0);
  col2 += value > 9 ? 2 : 1;
}

void put_cas_label() {
  cprint(kSettingsRow, col2 + 1, "/ CAS : ");
  col2 += 9;
}

void put_slash() {
  cprint(kSettingsRow, col2 + 1, "/");
  col2 += 2;
}

void put_channels(bool dual, const char* dual_text, const char* single_text) {
  cprint(kSettingsRow, col2, dual ? dual_text : single_text);
}
