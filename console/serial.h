// The serial mirror of the text screen and its shadow copy `scrn_buf`.
#pragma once

#include <stdint.h>

#include "console/text.h"
#include "hw/ports.h"

extern "C" {
// Non-zero when the screen is mirrored to a VT100 terminal on COM1.
extern int16_t serial_cons;
// The UART's base port (COM1, 0x3F8, or COM2, 0x2F8) and its divisor of the
// 115200 baud clock: 9600 baud on COM1 unless the command line says else.
extern uint16_t serial_port;
extern uint16_t serial_divisor;
// Non-zero when the port carries the log (console/log_line) instead of the
// terminal's picture: the mirror then sends nothing.
extern int16_t serial_log;
// 80 characters of each row and a NUL.
extern char scrn_buf[kRows][kCols + 1];

char get_scrn_buf(int32_t row, int32_t col);
void set_scrn_buf(int32_t row, int32_t col, char c);
void clear_screen_buf();
void serial_echo_init();
void serial_echo_print(const char* text);
// One character out, once the transmitter has room: the log's writer.
void serial_put(char c);
void ttyprint(int32_t row, int32_t col, const char* text);
void tty_print_line(int32_t row, int32_t col, const char* text);
void tty_print_region(int32_t top, int32_t left, int32_t bottom, int32_t right);
void tty_print_screen();
void tty_resync_screen();
}
