// The serial mirror of the screen: a shadow copy of the screen's characters,
// and a VT100 terminal on COM1 that is sent only what changes.
#include "console/serial.h"

#include "console/screen_lock.h"
#include "console/text.h"
#include "hw/hw.h"
#include "hw/ports.h"
#include "startup/screen_cells.h"

namespace {
constexpr uint16_t kDivisor9600 = 12;  // from the 1.8432 MHz UART clock
}  // namespace

extern "C" {
int16_t serial_cons = SIEVETRON_SERIAL;
uint16_t serial_port = kCom1;
uint16_t serial_divisor = kDivisor9600;
int16_t serial_log;
char scrn_buf[kRows][kCols + 1];
}

namespace {

// Register offsets from the UART's base port.
constexpr uint16_t kData = 0, kIntEnable = 1, kLineCtl = 3, kLineStatus = kComLineStatusReg;
constexpr uint8_t kLine8N1 = 0x03, kDivisorLatch = 0x80;
// Transmit holding register empty and transmitter idle.
constexpr uint8_t kTxIdle = 0x60;

char row_text[12], col_text[12];

void send(char c) {
  while ((inb(serial_port + kLineStatus) & kTxIdle) != kTxIdle) cpu_relax();
  outb((uint8_t)c, serial_port + kData);
}

}  // namespace

void serial_echo_init() {
  uint16_t port = serial_port;
  outb(kLine8N1, port + kLineCtl);
  outb(kLine8N1 | kDivisorLatch, port + kLineCtl);
  outb(serial_divisor & 0xFF, port + kData);
  outb(serial_divisor >> 8, port + kIntEnable);
  outb(kLine8N1, port + kLineCtl);
  (void)inb(port + kLineStatus);
  (void)inb(port + kData);
  outb(0, port + kIntEnable);
  clear_screen_buf();
}

void serial_put(char c) { send(c); }

void serial_echo_print(const char* text) {
  // The log owns the line: no picture of the screen goes out beside it.
  if (!serial_cons || serial_log) return;
  ScreenHold hold;
  for (; *text; text++) {
    send(*text);
    if (*text == '\n') send('\r');
  }
}

void ttyprint(int32_t row, int32_t column, const char* text) {
  ScreenHold hold;  // one cursor move and its text, the one pair of buffers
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
  ScreenHold hold;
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
  ScreenHold hold;
  for (int32_t row = top; row < bottom; row++) {
    char cut = scrn_buf[row][right];
    scrn_buf[row][right] = 0;
    ttyprint(row, left, &scrn_buf[row][left]);
    scrn_buf[row][right] = cut;
  }
}

void tty_print_screen() { tty_print_region(0, 0, kRows, kCols); }

// An exception may have stopped the tester in the middle of a terminal
// update: after the screen was written but before the shadow followed it,
// or halfway through an escape sequence.  The screen itself is the truth:
// the shadow is taken from it, CAN ends whatever sequence the terminal was
// in, and the whole screen is sent again.
void tty_resync_screen() {
  if (!serial_cons) return;
  volatile uint8_t* text = screen_cells();
  for (int32_t r = 0; r < kRows; r++) {
    for (int32_t c = 0; c < kCols; c++) {
      char ch = (char)text[2 * (kCols * r + c)];
      scrn_buf[r][c] = ch ? ch : ' ';
    }
  }
  serial_echo_print("\x18");
  tty_print_screen();
}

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
