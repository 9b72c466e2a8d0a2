// The log's error, ECC and exception events, and the throttle that keeps a
// machine with millions of errors to a readable log while it tests on.
#include "errors/error_log.h"

#include "acpi/smbios.h"
#include "console/hooks.h"
#include "console/serial.h"
#include "hw/hw.h"
#include "paging/windows.h"
#include "state/variables.h"

namespace {

constexpr uint32_t kPageMask = 0xFFF;
constexpr int32_t kAddrDigits = 16, kDataDigits = 8;

// The throttle: errors in the current second, whether error lines are held
// back, and how many were since the last count line.
struct Throttle {
  uint32_t second;
  uint32_t in_second;
  uint32_t held;
  uint32_t suppressed;
};
Throttle throttle;

// The repeat count, as the screen's: the same word failing in the same
// bits, one report after the other.
uint64_t last_addr;
uint32_t last_bits, repeats;

int32_t shown_pass() { return v->pass_count > 0 ? v->pass_count : 0; }
int32_t shown_test() { return v->cur_test > 0 ? v->cur_test : 0; }

void count_line(uint32_t now) {
  LogLine* l = log_begin(kLogMain, "errors");
  if (!l) return;
  log_number(l, "suppressed", throttle.suppressed);
  log_number(l, "seconds", now);
  log_send(l);
  throttle.suppressed = 0;
}

// A new second: the count line for the last, and lines again if the last
// second kept to the limit (a second without a call had no error at all).
void next_second(uint32_t now) {
  if (now == throttle.second) return;
  if (throttle.suppressed) count_line(now);
  if (throttle.in_second <= kErrorLinesPerSecond || now > throttle.second + 1) throttle.held = 0;
  throttle.second = now;
  throttle.in_second = 0;
}

// True when this error gets its line.
bool take_line() {
  next_second(log_seconds());
  throttle.in_second++;
  if (throttle.in_second > kErrorLinesPerSecond) throttle.held = 1;
  if (throttle.held) throttle.suppressed++;
  return !throttle.held;
}

}  // namespace

uint32_t log_seconds() {
  if (!v->has_tsc || !v->clocks_per_ms) return 0;
  uint64_t start = (uint64_t)v->start_tsc_hi << 32 | v->start_tsc_lo;
  return (uint32_t)((rdtsc() - start) / v->clocks_per_ms / 1000);
}

void log_error(uint32_t addr, uint32_t expected, uint32_t actual, uint32_t bits,
               LogContext context) {
  if (!serial_log) return;
  if (context == kLogMain && !take_line()) return;
  uint64_t phys = (uint64_t)page_of((const void*)addr) << 12 | (addr & kPageMask);
  uint32_t count = 1;
  if (context == kLogMain) {
    repeats = phys == last_addr && bits == last_bits && repeats ? repeats + 1 : 1;
    last_addr = phys;
    last_bits = bits;
    count = repeats;
  }
  LogLine* l = log_begin(context, "error");
  if (!l) return;
  log_hex(l, "addr", phys, kAddrDigits);
  log_hex(l, "expected", expected, kDataDigits);
  log_hex(l, "actual", actual, kDataDigits);
  log_hex(l, "bits", bits, kDataDigits);
  log_number(l, "test", (uint32_t)shown_test());
  log_number(l, "pass", (uint32_t)shown_pass());
  log_number(l, "count", count);
  // The processor that found it (the one reporting: each tests its own slice).
  log_number(l, "cpu", (uint32_t)cpu_now());
  // The memory device that holds the word, where the firmware's tables say
  // so beyond doubt.
  int32_t dimm = dimm_of(phys);
  if (dimm >= 0) log_text(l, "dimm", dimm_name(dimm));
  log_send(l);
}

void log_ecc(uint32_t page, uint32_t offset, uint32_t syndrome, int32_t channel, bool corrected) {
  LogLine* l = log_begin(kLogMain, "ecc");
  if (!l) return;
  log_hex(l, "addr", (uint64_t)page << 12 | (offset & kPageMask), kAddrDigits);
  int32_t digits = 1;
  while (digits < 8 && (syndrome >> (4 * digits))) digits++;
  log_hex(l, "syndrome", syndrome, digits < 2 ? 2 : digits);
  log_number(l, "channel", channel > 0 ? (uint32_t)channel : 0);
  log_bool(l, "corrected", corrected);
  log_send(l);
}

void log_exception(uint32_t vector, uint32_t eip, uint32_t error_code, uint32_t cr2, uint32_t cpu) {
  LogLine* l = log_begin(kLogFault, "exception");
  if (!l) return;
  log_number(l, "vector", vector);
  log_hex(l, "eip", eip, kDataDigits);
  log_hex(l, "code", error_code, kDataDigits);
  log_hex(l, "cr2", cr2, kDataDigits);
  log_number(l, "test", (uint32_t)shown_test());
  log_number(l, "pass", (uint32_t)shown_pass());
  log_number(l, "seconds", log_seconds());
  log_number(l, "cpu", cpu);
  log_send_last(l);
}

void log_errors_tick() {
  if (serial_log && throttle.suppressed) next_second(log_seconds());
}

void log_errors_flush() {
  if (serial_log && throttle.suppressed) count_line(log_seconds());
}

void log_errors_reset() {
  throttle = {};
  last_addr = 0;
  last_bits = 0;
  repeats = 0;
}
