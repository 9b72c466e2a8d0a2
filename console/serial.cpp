// The serial mirror of the screen: a shadow copy of the screen's characters,
// and a VT100 terminal on COM1 that is sent only what changes.
#include "console/serial.h"

#include "console/text.h"
#include "hw/hw.h"

extern "C" {
int16_t serial_cons = SIEVETRON_SERIAL;
char scrn_buf[kRows][kCols + 1];
}

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kData = kCom1 + 0, kIntEnable = kCom1 + 1, kLineCtl = kCom1 + 3,
                   kLineStatus = kCom1 + 5;
constexpr uint8_t kLine8N1 = 0x03, kDivisorLatch = 0x80;
constexpr uint16_t kDivisor9600 = 12;  // from the 1.8432 MHz UART clock
// Transmit holding register empty and transmitter idle.
constexpr uint8_t kTxIdle = 0x60;

char row_text[12], col_text[12];

void send(char c) {
  while ((inb(kLineStatus) & kTxIdle) != kTxIdle) cpu_relax();
  outb((uint8_t)c, kData);
}

}  // namespace

void serial_echo_init() {
  outb(kLine8N1, kLineCtl);
  outb(kLine8N1 | kDivisorLatch, kLineCtl);
  outb(kDivisor9600 & 0xFF, kData);
  outb(kDivisor9600 >> 8, kIntEnable);
  outb(kLine8N1, kLineCtl);
  (void)inb(kLineStatus);
  (void)inb(kData);
  outb(0, kIntEnable);
  clear_screen_buf();
}

void serial_echo_print(const char* text) {
  if (!serial_cons) return;
  for (; *text; text++) {
    send(*text);
    if (*text == '\n') send('\r');
  }
}

void ttyprint(int32_t row, int32_t column, const char* text) {
  serial_echo_print("\x1b[");
  serial_echo_print(itoa(row_text, row + 1));
  serial_echo_print(";");
  serial_echo_print(itoa(col_text, column + 1));
  serial_echo_print("H");
  serial_echo_print(text);
}

void tty_print_line(int32_t row, int32_t column, const char* text) {
  if (!text[0]) return;
  if (row < 0 || row >= kRows || column < 0) return;
  int32_t c = column;
  const char* rest = text;
  while (c < kCols && *rest && *rest == scrn_buf[row][c]) {
    rest++;
    c++;
  }
  if (!*rest) return;
  ttyprint(row, c, rest);
  for (; *rest && c < kCols; rest++, c++) scrn_buf[row][c] = *rest;
}

void tty_print_region(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (top < 0) top = 0;
  if (bottom > kRows) bottom = kRows;
  if (left < 0) left = 0;
  if (right > kCols) right = kCols;
  if (left >= right) return;
  for (int32_t row = top; row < bottom; row++) {
    char cut = scrn_buf[row][right];
    scrn_buf[row][right] = 0;
    ttyprint(row, left, &scrn_buf[row][left]);
    scrn_buf[row][right] = cut;
  }
}

void tty_print_screen() { tty_print_region(0, 0, kRows, kCols); }

namespace {
bool on_screen(int32_t row, int32_t column) {
  return row >= 0 && row < kRows && column >= 0 && column < kCols;
}
}  // namespace

char get_scrn_buf(int32_t row, int32_t column) {
  return on_screen(row, column) ? scrn_buf[row][column] : ' ';
}

// Cells off the screen have no shadow: nothing is stored for them.
void set_scrn_buf(int32_t row, int32_t column, char c) {
  if (on_screen(row, column)) scrn_buf[row][column] = c;
}

void clear_screen_buf() {
  for (int32_t row = 0; row < kRows; row++) {
    for (int32_t c = 0; c < kCols; c++) scrn_buf[row][c] = ' ';
    scrn_buf[row][kCols] = 0;
  }
}
