// The serial log's line writer: whole lines, one at a time, through the
// serial port's transmitter.
#include "console/log_line.h"

#include "console/report_lines.h"
#include "console/serial.h"

extern "C" {
uint32_t log_lines_lost;
}

namespace {

LogLine lines[3];

// The line going out: set while busy, so that code that interrupts the
// sender (and never returns to it) can finish the line.
volatile uint32_t busy;
const char* volatile out_text;
volatile uint32_t out_len, out_pos;
LogLine* volatile pending;

constexpr uint32_t kClose = 3;  // } CR LF

void put(LogLine* l, char c) {
  if (l->n < kLogLineMax) l->text[l->n++] = c;
}

void put_text(LogLine* l, const char* s) {
  for (; *s; s++) put(l, *s);
}

// The key and its colon, when the key and `value_len` more bytes fit.
bool open_key(LogLine* l, const char* key, uint32_t value_len) {
  uint32_t klen = 0;
  while (key[klen]) klen++;
  if (l->n + klen + 4 + value_len + kClose > kLogLineMax) return false;
  put_text(l, ",\"");
  put_text(l, key);
  put_text(l, "\":");
  return true;
}

uint32_t decimal(char* out, uint64_t v) {
  char rev[20];
  uint32_t n = 0;
  do {
    rev[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  for (uint32_t i = 0; i < n; i++) out[i] = rev[n - 1 - i];
  return n;
}

// Sends one line; `busy` is set.
void emit(const char* text, uint32_t n) {
  out_text = text;
  out_len = n;
  out_pos = 0;
  while (out_pos < out_len) {
    serial_put(out_text[out_pos]);
    out_pos = out_pos + 1;
  }
}

// The NMI's line queued behind the one that went out.  `pending` is
// cleared before `waiting`: an NMI in between finds its buffer still
// waiting and counts its line lost rather than leave a line queued that
// no one would send.
void emit_pending() {
  while (LogLine* p = pending) {
    emit(p->text, p->n);
    pending = nullptr;
    p->waiting = 0;
  }
}

// A line an NMI queued just as the last one ended: sent before the next.
void flush_pending() {
  if (busy || !pending) return;
  busy = 1;
  emit_pending();
  busy = 0;
}

// The serial log is on; lines are built for the report file regardless.
bool to_serial() { return serial_cons && serial_log; }

void close(LogLine* l) {
  if (l->n > kLogLineMax - kClose) l->n = kLogLineMax - kClose;
  put_text(l, "}\r\n");
}

}  // namespace

bool log_wanted() { return to_serial() || log_capture; }

LogLine* log_begin(LogContext c, const char* ev) {
  if (!log_wanted() || c > kLogFault) return nullptr;
  flush_pending();
  LogLine* l = &lines[c];
  // An NMI's last line still waits behind the one going out: a second NMI
  // within one line's time.  Out of room, this line is lost.
  if (l->waiting) {
    log_lines_lost++;
    return nullptr;
  }
  l->n = 0;
  put_text(l, "{\"ev\":\"");
  put_text(l, ev);
  put(l, '"');
  return l;
}

void log_string(LogLine* l, const char* key, const char* value, uint32_t len) {
  if (!open_key(l, key, 2)) return;
  uint32_t room = kLogLineMax - kClose - 1 - l->n;
  put(l, '"');
  for (uint32_t i = 0; i < len && i + 1 < room; i++) {
    char c = value[i];
    put(l, c >= 0x20 && c <= 0x7E && c != '"' && c != '\\' ? c : '?');
  }
  put(l, '"');
}

void log_text(LogLine* l, const char* key, const char* value) {
  uint32_t len = 0;
  while (value[len]) len++;
  log_string(l, key, value, len);
}

void log_number(LogLine* l, const char* key, uint64_t value) {
  char digits[20];
  uint32_t n = decimal(digits, value);
  if (!open_key(l, key, n)) return;
  for (uint32_t i = 0; i < n; i++) put(l, digits[i]);
}

void log_hex(LogLine* l, const char* key, uint64_t value, int32_t digits) {
  if (digits < 1) digits = 1;
  if (digits > 16) digits = 16;
  if (!open_key(l, key, (uint32_t)digits + 4)) return;
  put_text(l, "\"0x");
  for (int32_t i = digits - 1; i >= 0; i--) {
    uint32_t nibble = (uint32_t)(value >> (4 * i)) & 0xF;
    put(l, (char)(nibble < 10 ? '0' + nibble : 'a' + nibble - 10));
  }
  put(l, '"');
}

void log_bool(LogLine* l, const char* key, bool value) {
  if (open_key(l, key, 5)) put_text(l, value ? "true" : "false");
}

void log_raw(LogLine* l, const char* key, const char* json, uint32_t len) {
  if (!open_key(l, key, len)) return;
  for (uint32_t i = 0; i < len; i++) put(l, json[i]);
}

uint32_t log_room(const LogLine* l) {
  return l->n + kClose < kLogLineMax ? kLogLineMax - kClose - l->n : 0;
}

void log_send(LogLine* l) {
  close(l);
  capture_line(l->text, l->n);
  if (!to_serial()) return;
  if (busy) {
    // Only an NMI finds a line going out: its own goes right after it.
    l->waiting = 1;
    pending = l;
    return;
  }
  busy = 1;
  emit(l->text, l->n);
  emit_pending();
  busy = 0;
}

void log_send_last(LogLine* l) {
  close(l);
  if (!to_serial()) return;
  if (busy) {
    while (out_pos < out_len) {
      serial_put(out_text[out_pos]);
      out_pos = out_pos + 1;
    }
  }
  busy = 1;
  emit_pending();
  emit(l->text, l->n);
}
