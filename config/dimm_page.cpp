// The page of memory devices in the menu's window.
#include "config/dimm_page.h"

#include "acpi/smbios.h"
#include "config/popup.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "sysinfo/dimms.h"

namespace {

// Shows the machine's identity and then the device list, a page at a time, with a key awaited
// after each page. Each line of text is gathered in a Row, which cuts it to the window's width,
// and then printed in one go.
constexpr int32_t kTitleRow = 9, kTitleCol = 18;
constexpr int32_t kIdentityRow = 10, kFirstRow = 12, kHintRow = 22;
constexpr int32_t kCol = kPopLeft + 1;
constexpr uint32_t kWidth = kPopRight - 1 - kCol;  // a blank column either side
// Two rows a device from row 12: the fifth takes 20 and 21, just above the hint in row 22.
constexpr int32_t kPerPage = 5;
constexpr uint32_t kLocatorWidth = 13;

// A row of the page: words added while they fit, never past the window.
struct Row {
  char text[kWidth + 1];
  uint32_t n;
  void put(char c) {
    if (n < kWidth) text[n++] = c;
    text[n] = 0;
  }
  void add(const char* s) {
    while (*s) put(*s++);
  }
  // A word after a blank, where there is one.
  void word(const char* s) {
    if (!*s) return;
    if (n && text[n - 1] != ' ') put(' ');
    add(s);
  }
  // `to` must not exceed kWidth: put leaves n alone in a full row, and the loop would never end.
  void pad(uint32_t to) {
    while (n < to) put(' ');
  }
  void show(int32_t row) { cprint(row, kCol, text); }
};

void device_rows(const SmbiosDimm& d, int32_t row) {
  Row a{{0}, 0}, b{{0}, 0};
  a.add(d.locator[0] ? d.locator : "(no name)");
  // A locator of 13 characters or more is not cut here; word then puts the blank before the kind.
  a.pad(kLocatorWidth);
  char kind[32];
  if (d.size_kb == 0) {
    a.word("empty");
  } else {
    dimm_kind_text(d, kind, sizeof kind);
    a.word(kind);
  }
  a.show(row);
  b.add(" ");
  b.word(d.maker);
  b.word(d.part);
  b.word(d.serial);
  b.show(row + 1);
}

void identity_rows() {
  Row a{{0}, 0}, b{{0}, 0};
  a.word(smbios.system.maker);
  a.word(smbios.system.product);
  a.show(kIdentityRow);
  if (smbios.system.serial[0]) {
    b.add("S/N ");
    b.add(smbios.system.serial);
    b.show(kIdentityRow + 1);
  }
}

void wait_key() {
  wait_keyup();
  while (!get_key()) {
  }
}

}  // namespace

void show_dimm_page() {
  int32_t first = 0;
  // The body runs once even without devices, to show the summary and the hint; then first is 5,
  // not below 0, and the page ends.
  do {
    popclear();
    cprint(kTitleRow, kTitleCol, "Memory Devices:");
    identity_rows();
    if (smbios.dimm_count == 0) {
      Row r{{0}, 0};
      char text[48];
      dimms_summary(smbios, text, sizeof text);
      r.add(text);
      r.show(kFirstRow);
    }
    for (int32_t k = 0; k < kPerPage && first + k < smbios.dimm_count; k++)
      device_rows(smbios.dimms[first + k], kFirstRow + 2 * k);
    bool more = first + kPerPage < smbios.dimm_count;
    cprint(kHintRow, kCol, more ? "(any key) more" : "(any key) back");
    wait_key();
    first += kPerPage;
  } while (first < smbios.dimm_count);
}
