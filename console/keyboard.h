// Keyboard input: scan codes from the keyboard controller and the serial
// line, the reset, the key help footer and number entry.  What a key does
// while the tests run is control's (control/run_keys.h).
#pragma once

#include <stdint.h>

#include "console/hooks.h"

// Set-1 make codes of the keys the tester acts on; a release sets kKeyUp.
constexpr uint32_t kKeyEsc = 0x01;
constexpr uint32_t kKey1 = 0x02;  // digits 1 to 9 are 0x02 to 0x0A
constexpr uint32_t kKey0 = 0x0B;
constexpr uint32_t kKeyBackspace = 0x0E;
constexpr uint32_t kKeyEnter = 0x1C;
constexpr uint32_t kKeySpace = 0x39;
constexpr uint32_t kKeyA = 0x1E, kKeyB = 0x30, kKeyC = 0x2E, kKeyD = 0x20, kKeyE = 0x12,
                   kKeyF = 0x21;
constexpr uint32_t kKeyG = 0x22, kKeyK = 0x25, kKeyL = 0x26, kKeyM = 0x32, kKeyP = 0x19,
                   kKeyR = 0x13, kKeyT = 0x14, kKeyX = 0x2D;
constexpr uint32_t kKeyUp = 0x80;

// Visible characters of the number entry field.
constexpr int32_t kFieldChars = 15;

extern "C" {
// Character and key code pairs for serial input, ended by (0, 0).
extern const int32_t ser_map[][2];

// Keys come from the keyboard controller while kbd_ctrl is set, and from
// the serial line with the serial console on.  input_probed: set where the
// footer names the input choose_input found.
extern int32_t kbd_ctrl, input_probed;
// Whether a keyboard controller answers at its ports: a status other than
// all ones, and the command byte read back within a time-out.  Reads and
// discards whatever the controller held.
bool probe_kbd_ctrl();
// The controller if it answers, else the serial console, turned on: a
// UEFI firmware may emulate a controller or not, and a legacy-free board
// has none even under its BIOS.  The footer names the input after a UEFI
// start; after a BIOS start (bios_start) only where it is not the keyboard.
void choose_input(bool bios_start);
// One key code, press or release, or 0 when nothing waits.  Never waits.
uint32_t get_key();
uint32_t ascii_to_keycode(uint32_t c);
// Key codes decoded by a driver above the console (the USB keyboards),
// press and release alike, taken by get_key before the other sources.  A
// full queue drops the newest.
void key_push(uint32_t code);
// Whether a USB keyboard is attached: the footer names the input by it.
void key_source_usb(bool present);
void footer();
// Sets the BIOS's warm boot flag and pulses the processor's reset line
// through the keyboard controller.  Returns only where nothing resets.
void reset_machine();
// True when the last key came from the keyboard controller, whose release
// is still to come; false after a key from the serial line, which sends none.
bool release_follows();
// Returns once a key release was read (at once after a serial key).
void wait_keyup();
// Reads a number typed at (row, col) in a visible field of `width`
// characters (at most 15) and scales it by its suffix (k, m, g, p) less
// `shift` binary places; 12 makes a plain number bytes and the result pages.
// Saturates at 0xFFFFFFFF.  Escape leaves the field: false, and *value is
// not touched, so that the caller keeps its old value.
bool read_number(int32_t row, int32_t col, int32_t shift, int32_t width, uint32_t* value);
// read_number with the full field; an entry left with Escape gives 0, which
// every timing writer takes as "leave as it is".
uint32_t getval(int32_t row, int32_t col, int32_t shift);
// The same with a field of `width` characters.
uint32_t getval_field(int32_t row, int32_t col, int32_t shift, int32_t width);
}
