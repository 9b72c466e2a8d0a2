// Keyboard input: one key code at a time from the 8042 keyboard controller
// or, with the serial console on, from COM1; the reset through the keyboard
// controller; the footer; and the number entry field of the menus.
#include "console/keyboard.h"

#include "console/fb_screen.h"
#include "console/screen.h"
#include "console/serial.h"
#include "hw/hw.h"
#include "hw/ports.h"
#include "state/variables.h"

namespace {

// 8042 keyboard controller.
constexpr uint16_t kKbdData = 0x60;
constexpr uint16_t kKbdStatus = 0x64;
constexpr uint8_t kKbdOutputFull = 0x01;
constexpr uint8_t kKbdInputFull = 0x02;
constexpr uint8_t kKbdReadCommandByte = 0x20;
// A port that decodes to nothing reads all ones.
constexpr uint8_t kNoDevice = 0xFF;
// Waits for the controller are counted in status reads, each an I/O access
// of a microsecond or more: some 50 ms before a controller counts as absent.
constexpr uint32_t kKbdWaitReads = 50000;
// Bytes the controller may hold from before: more than its queue.
constexpr int32_t kKbdDrain = 32;
constexpr int32_t kInputCol = 67;
constexpr uint8_t kKbdPulseReset = 0xFE;  // command: pulse the CPU reset line
// A machine without a keyboard controller (UEFI-only boards) resets through
// the chipset's reset control register: bit 1 asks for a hard reset, bit 2
// carries it out on its change from 0 to 1.
constexpr uint16_t kResetControl = 0xCF9;
constexpr uint8_t kResetHard = 0x02, kResetGo = 0x04;
// Status reads (about a microsecond each) given the controller's pulse to
// take the processor down before the chipset is asked.
constexpr uint32_t kResetWaitReads = 100000;

// The console's UART receiver (COM1 unless the command line chose another):
// register offsets from its base port.
constexpr uint16_t kComData = 0, kComLineStatus = kComLineStatusReg;
constexpr uint8_t kComDataReady = 0x01;

// The BIOS skips its memory count on the next boot when it finds 0x1234 in
// the word at physical 0x472.
constexpr uint32_t kWarmBootFlagAddr = 0x472;
constexpr uint16_t kWarmBoot = 0x1234;

}  // namespace

#ifdef SIEVETRON_HOST
// Physical page 0 cannot be mapped in a host process: the flag lands here.
extern "C" uint16_t host_warm_boot_flag;
uint16_t host_warm_boot_flag;
static volatile uint16_t* volatile warm_boot_flag = &host_warm_boot_flag;
#else
// Kept in a variable: the compiler takes a constant address in page 0 for
// a null pointer.
static volatile uint16_t* volatile warm_boot_flag = (volatile uint16_t*)kWarmBootFlagAddr;
#endif

// US layout.  The first pairs take precedence over the plain rule below
// them: the terminal's Backspace, Delete, Tab, Return and line feed, and
// XOFF and XON as scroll lock and unlock, and the equals sign (like the plus
// sign further on) as the minus key.
// clang-format off
const int32_t ser_map[][2] = {
    {27, 0x01}, {127, 0x0E}, {8, 0x0E}, {10, 0x1C}, {13, 0x1C}, {9, 0x0F}, {19, 0x39},
    {17, 0x1C}, {61, 0x0C},
    // Ctrl-A to Ctrl-Z: the letter keys.
    {1, 0x1E}, {2, 0x30}, {3, 0x2E}, {4, 0x20}, {5, 0x12}, {6, 0x21}, {7, 0x22}, {8, 0x23},
    {9, 0x17}, {10, 0x24}, {11, 0x25}, {12, 0x26}, {13, 0x32}, {14, 0x31}, {15, 0x18},
    {16, 0x19}, {17, 0x10}, {18, 0x13}, {19, 0x1F}, {20, 0x14}, {21, 0x16}, {22, 0x2F},
    {23, 0x11}, {24, 0x2D}, {25, 0x15}, {26, 0x2C},
    // Ctrl-\, Ctrl-], Ctrl-^ and Ctrl-_.
    {28, 0x2B}, {29, 0x1B}, {30, 0x07}, {31, 0x0C},
    // Printable characters, shifted or not.
    {' ', 0x39}, {'!', 0x02}, {'"', 0x28}, {'#', 0x04}, {'$', 0x05}, {'%', 0x06}, {'&', 0x08},
    {'\'', 0x28}, {'(', 0x0A}, {')', 0x0B}, {'*', 0x09}, {'+', 0x0C}, {',', 0x33}, {'-', 0x0C},
    {'.', 0x34}, {'/', 0x35}, {'0', 0x0B}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05},
    {'5', 0x06}, {'6', 0x07}, {'7', 0x08}, {'8', 0x09}, {'9', 0x0A}, {':', 0x27}, {';', 0x27},
    {'<', 0x33}, {'=', 0x0D}, {'>', 0x34}, {'?', 0x35}, {'@', 0x03}, {'A', 0x1E}, {'B', 0x30},
    {'C', 0x2E}, {'D', 0x20}, {'E', 0x12}, {'F', 0x21}, {'G', 0x22}, {'H', 0x23}, {'I', 0x17},
    {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'M', 0x32}, {'N', 0x31}, {'O', 0x18}, {'P', 0x19},
    {'Q', 0x10}, {'R', 0x13}, {'S', 0x1F}, {'T', 0x14}, {'U', 0x16}, {'V', 0x2F}, {'W', 0x11},
    {'X', 0x2D}, {'Y', 0x15}, {'Z', 0x2C}, {'[', 0x1A}, {'\\', 0x2B}, {']', 0x1B}, {'^', 0x07},
    {'_', 0x0C}, {'`', 0x29}, {'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20}, {'e', 0x12},
    {'f', 0x21}, {'g', 0x22}, {'h', 0x23}, {'i', 0x17}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26},
    {'m', 0x32}, {'n', 0x31}, {'o', 0x18}, {'p', 0x19}, {'q', 0x10}, {'r', 0x13}, {'s', 0x1F},
    {'t', 0x14}, {'u', 0x16}, {'v', 0x2F}, {'w', 0x11}, {'x', 0x2D}, {'y', 0x15}, {'z', 0x2C},
    {'{', 0x1A}, {'|', 0x2B}, {'}', 0x1B}, {'~', 0x29}, {0, 0},
};
// clang-format on

uint32_t ascii_to_keycode(uint32_t c) {
  for (int32_t i = 0; ser_map[i][0]; i++) {
    if ((uint32_t)ser_map[i][0] == c) return (uint32_t)ser_map[i][1];
  }
  return 0;
}

namespace {

// A terminal sends its arrow, function and editing keys as sequences that
// begin with the Escape character: CSI (ESC [, parameter and intermediate
// bytes 0x20-0x3F, one final byte 0x40-0x7E) and SS3 (ESC O and one byte).
// None of them is a key here, and none of their bytes may act as one: the
// Escape would reboot and the letters would type.  An Escape is the Escape
// key only when nothing follows it for kLoneEscMs: a terminal sends a
// sequence in one write, a byte every 1.04 ms at 9600 baud, and 100 ms
// leaves room for a line that arrives through a network.
enum SerialState : uint8_t { kText, kAfterEsc, kInCsi, kInSs3 };
constexpr uint32_t kLoneEscMs = 100;
// Without a calibrated time-stamp counter the wait for the byte after an
// Escape is counted in line status reads, each an I/O access of about a
// microsecond on the ISA-speed port: some 100 ms on a machine of that age.
constexpr uint32_t kLoneEscReads = 100000;
constexpr uint8_t kEscChar = 27;

SerialState ser_state;
uint64_t ser_last;  // counter value at the last byte of the sequence

bool clock_usable() { return v->has_tsc && v->clocks_per_ms; }

bool serial_ready() { return inb(serial_port + kComLineStatus) & kComDataReady; }

// An Escape or a byte that is no part of a sequence.
uint32_t plain_byte(uint8_t c) {
  if (c != kEscChar) return ascii_to_keycode(c);
  ser_state = kAfterEsc;
  if (clock_usable()) {
    ser_last = rdtsc();
    return 0;
  }
  for (uint32_t i = 0; i < kLoneEscReads; i++) {
    if (serial_ready()) return 0;
  }
  ser_state = kText;
  return kKeyEsc;
}

// Feeds one received byte through the sequence recogniser: its key, or 0.
uint32_t serial_byte(uint8_t c) {
  SerialState was = ser_state;
  ser_state = kText;
  if (clock_usable()) ser_last = rdtsc();
  switch (was) {
    case kText:
      return plain_byte(c);
    case kAfterEsc:
      // ESC ESC prefixes a sequence (Alt with a key); any other byte makes
      // an Alt chord, which is no key either.
      if (c == '[') ser_state = kInCsi;
      if (c == 'O') ser_state = kInSs3;
      if (c == kEscChar) ser_state = kAfterEsc;
      return 0;
    case kInCsi:
      if (c >= 0x20 && c <= 0x3F) ser_state = kInCsi;
      if (c >= 0x20 && c <= 0x7E) return 0;
      return plain_byte(c);  // a control character ends the sequence and acts
    case kInSs3:
      if (c >= 0x20 && c <= 0x7E) return 0;
      return plain_byte(c);
  }
  return 0;
}

// Nothing was received: a waiting Escape becomes the key once the line has
// been quiet long enough, and a sequence cut short is forgotten.
uint32_t serial_quiet() {
  if (ser_state == kText || !clock_usable()) {
    // Without the counter only ESC ESC leaves kAfterEsc waiting here.
    if (ser_state != kAfterEsc) return 0;
  } else if (rdtsc() - ser_last < (uint64_t)kLoneEscMs * v->clocks_per_ms) {
    return 0;
  }
  SerialState was = ser_state;
  ser_state = kText;
  return was == kAfterEsc ? kKeyEsc : 0;
}

}  // namespace

extern "C" {
int32_t kbd_ctrl = 1;
int32_t input_probed;
}

namespace {

bool kbd_wait(uint8_t mask, bool set) {
  for (uint32_t i = 0; i < kKbdWaitReads; i++) {
    if (((inb(kKbdStatus) & mask) != 0) == set) return true;
  }
  return false;
}

}  // namespace

bool probe_kbd_ctrl() {
  if (inb(kKbdStatus) == kNoDevice) return false;
  for (int32_t i = 0; i < kKbdDrain && (inb(kKbdStatus) & kKbdOutputFull); i++) (void)inb(kKbdData);
  if (!kbd_wait(kKbdInputFull, false)) return false;
  outb(kKbdReadCommandByte, kKbdStatus);
  if (!kbd_wait(kKbdOutputFull, true)) return false;
  (void)inb(kKbdData);
  return true;
}

void choose_input(bool bios_start) {
  kbd_ctrl = probe_kbd_ctrl();
  if (!kbd_ctrl) serial_cons = 1;
  input_probed = !bios_start || !kbd_ctrl;
}

namespace {

// Where the last key came from: the keyboard controller and a USB keyboard
// send a release after every press, the serial line none.  With the serial
// console on several deliver keys, so a wait for a release asks where its
// key came from.
bool key_from_serial;

// Codes from the USB keyboards, oldest first.
constexpr uint32_t kQueueKeys = 32;
uint8_t queued[kQueueKeys];
uint32_t queue_head, queue_count;
int32_t usb_keyboard;

bool key_from_usb() { return usb_keyboard || queue_count; }

uint32_t pop_queued() {
  uint32_t code = queued[queue_head];
  queue_head = (queue_head + 1) % kQueueKeys;
  queue_count--;
  return code;
}

}  // namespace

void key_push(uint32_t code) {
  if (!code || queue_count == kQueueKeys) return;
  queued[(queue_head + queue_count++) % kQueueKeys] = (uint8_t)code;
}

void key_source_usb(bool present) {
  if (usb_keyboard == (int32_t)present) return;
  usb_keyboard = present;
  if (!kbd_ctrl) input_probed = 1;
  footer();
}

uint32_t get_key() {
  fb_refresh(false);
  // Only the first processor reads the keys; the poll owns the USB state.
  if (run_hooks.keys && cpu_now() == 0) run_hooks.keys();
  if (queue_count) {
    key_from_serial = false;
    return pop_queued();
  }
  if (kbd_ctrl && (inb(kKbdStatus) & kKbdOutputFull)) {
    key_from_serial = false;
    return inb(kKbdData);
  }
  if (!serial_cons) return 0;
  if (serial_ready()) {
    key_from_serial = true;
    return serial_byte(inb(serial_port + kComData));
  }
  uint32_t code = serial_quiet();
  if (code) key_from_serial = true;
  return code;
}

// Without the keyboard controller or a USB keyboard no release comes at all.
bool release_follows() { return (kbd_ctrl || key_from_usb()) && !key_from_serial; }

void footer() {
  // The longest name takes the help's double spaces: it ends just before
  // LOCKED.
  bool both = !kbd_ctrl && usb_keyboard && serial_cons;
  cprint(24, 0,
         both ? "(ESC)Reboot (c)configuration (SP)scroll_lock (CR)scroll_unlock    "
              : "(ESC)Reboot  (c)configuration  (SP)scroll_lock  (CR)scroll_unlock");
  cprint(24, 74, slock ? "LOCKED" : "      ");
  if (!input_probed) return;
  if (both) {
    cprint(24, kInputCol - 3, "USB+serial");
  } else {
    // From the column after the help, over what a longer name left there.
    cprint(24, kInputCol - 2, kbd_ctrl ? "  PS/2   " : usb_keyboard ? "  USB    " : "  serial ");
  }
}

void reset_machine() {
  fb_refresh(true);
  *warm_boot_flag = kWarmBoot;
  outb(kKbdPulseReset, kKbdStatus);
  for (uint32_t i = 0; i < kResetWaitReads; i++) (void)inb(kKbdStatus);
  outb(kResetHard, kResetControl);
  outb(kResetHard | kResetGo, kResetControl);
}

void wait_keyup() {
  for (;;) {
    uint32_t code = get_key();
    // The serial line sends no releases.
    if (!release_follows() || (code & kKeyUp)) return;
  }
}

namespace {

bool is_suffix(char c) { return c == 'k' || c == 'm' || c == 'g' || c == 't' || c == 'p'; }

// The character a key adds to the field in the given base, or 0.
char key_char(uint32_t code, uint32_t base, const char* field, int32_t n) {
  if (code >= kKey1 && code <= kKey0) {
    uint32_t digit = code == kKey0 ? 0 : code - kKey1 + 1;
    return digit < base ? (char)('0' + digit) : 0;
  }
  const uint32_t hex_keys[] = {kKeyA, kKeyB, kKeyC, kKeyD, kKeyE, kKeyF};
  for (int32_t i = 0; i < 6; i++) {
    if (code == hex_keys[i]) return base == 16 ? (char)('a' + i) : 0;
  }
  switch (code) {
    case kKeyK:
      return 'k';
    case kKeyM:
      return 'm';
    case kKeyG:
      return 'g';
    case kKeyT:
      return 't';
    case kKeyP:
      return 'p';
    case kKeyX:
      return n == 1 && field[0] == '0' ? 'x' : 0;
  }
  return 0;
}

int32_t digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The field's number scaled by 2^shift, kept within 32 bits.  Fifteen
// characters hold at most 52 bits of digits, so the 64-bit sum cannot wrap.
uint32_t field_value(const char* field, int32_t n, uint32_t base, int32_t shift) {
  int32_t i = base == 16 ? 2 : 0;
  uint64_t value = 0;
  for (; i < n && digit_value(field[i]) >= 0; i++) value = value * base + digit_value(field[i]);
  if (shift > 0) {
    if (shift > 31 || value > (0xFFFFFFFFull >> shift)) return 0xFFFFFFFF;
    value <<= shift;
  } else {
    if (-shift > 31) return 0;
    value >>= -shift;
  }
  return value > 0xFFFFFFFFull ? 0xFFFFFFFF : (uint32_t)value;
}

// Escape may come from the keyboard, whose release follows: left in the
// controller it would reach the run-time handler, which takes a release for
// its press and reboots.  The serial line sends no releases.
void wait_escape_up() {
  while (release_follows() && get_key() != (kKeyEsc | kKeyUp)) {
  }
}

}  // namespace

bool read_number(int32_t row, int32_t column, int32_t shift, int32_t width, uint32_t* value) {
  if (width < 1 || width > kFieldChars) width = kFieldChars;
  char field[kFieldChars + 1];
  for (int32_t i = 0; i < width; i++) field[i] = ' ';
  field[width] = 0;
  wait_keyup();
  int32_t n = 0;
  uint32_t base = 10;
  cprint(row, column, field);
  for (;;) {
    uint32_t code = get_key();
    if (!code) continue;
    if (code == kKeyEsc) {
      wait_escape_up();
      return false;
    }
    if (code == kKeyEnter && n > 0) break;
    if (code == kKeyBackspace && n > 0) field[--n] = ' ';
    if (code == kKeyL) tty_print_screen();
    char c = key_char(code, base, field, n);
    // A full field takes nothing more, and nothing may follow a suffix.
    if (c && n < width && !(n > 0 && is_suffix(field[n - 1]))) field[n++] = c;
    cprint(row, column, field);
    base = field[0] != '0' ? 10 : field[1] == 'x' ? 16 : 8;
  }
  int32_t unit = 0;
  switch (field[n - 1]) {
    case 'k':
      unit = 10;
      break;
    case 'm':
      unit = 20;
      break;
    case 'g':
      unit = 30;
      break;
    case 't':
      unit = 40;
      break;
    case 'p':
      unit = 12;
      break;
  }
  *value = field_value(field, n, base, unit - shift);
  return true;
}

uint32_t getval_field(int32_t row, int32_t column, int32_t shift, int32_t width) {
  uint32_t value = 0;
  read_number(row, column, shift, width, &value);
  return value;
}

uint32_t getval(int32_t row, int32_t column, int32_t shift) {
  return getval_field(row, column, shift, kFieldChars);
}
