// The load options as the tester's command line.
#include "efi/load_options.h"

namespace {

// Turns 16-bit option characters into a bounded, zero-terminated line. Everything is checked
// before the first character is stored, so binary or blank options leave the line empty, not half
// written. When the first word does not look like a program, kName and a space go in front.
constexpr char kName[] = "BOOTX64.EFI";

bool is_text(uint16_t c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether the first word names a program: a path, or a file ending in .efi.
bool names_program(const uint16_t* s, uint32_t n) {
  uint32_t i = 0;
  while (i < n && (s[i] == ' ' || s[i] == '\t')) i++;
  uint32_t start = i;
  while (i < n && s[i] != ' ' && s[i] != '\t') {
    if (s[i] == '\\' || s[i] == '/' || s[i] == ':') return true;
    i++;
  }
  // A shorter word cannot end in .efi, and stepping back four characters would leave it.
  if (i - start < 4) return false;
  const uint16_t* e = s + i - 4;
  return e[0] == '.' && (e[1] | 0x20) == 'e' && (e[2] | 0x20) == 'f' && (e[3] | 0x20) == 'i';
}

void put(BootInfo& out, char c) {
  // One place stays free for the terminating zero; characters past it are dropped and only the cut
  // flag tells.
  if (out.cmdline_len == kCmdlineMax - 1) {
    out.cmdline_cut = 1;
    return;
  }
  out.cmdline[out.cmdline_len++] = c;
  out.cmdline[out.cmdline_len] = 0;
}

}  // namespace

void take_load_options(const uint16_t* options, uint32_t bytes, BootInfo& out) {
  out.cmdline_len = 0;
  out.cmdline_cut = 0;
  out.cmdline[0] = 0;
  if (options == nullptr) return;
  uint32_t n = 0;
  while (n < bytes / 2 && options[n] != 0) n++;
  for (uint32_t i = 0; i < n; i++) {
    if (!is_text(options[i])) return;
  }
  bool words = false;
  for (uint32_t i = 0; i < n; i++) words = words || !is_blank((char)options[i]);
  if (!words) return;
  if (!names_program(options, n)) {
    for (const char* p = kName; *p; p++) put(out, *p);
    put(out, ' ');
  }
  for (uint32_t i = 0; i < n; i++) put(out, (char)options[i]);
}
