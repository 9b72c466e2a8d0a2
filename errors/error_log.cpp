// The log's error, ECC and exception events, and the throttle that keeps a
// machine with millions of errors to a readable log while it tests on.
#include "errors/error_log.h"

#include "acpi/smbios.h"
#include "console/hooks.h"
#include "console/serial.h"
#include "hw/hw.h"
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

constexpr uint32_t kVectorMachineCheck = 18;

// The fields of every exception line, in the fault's own line.
LogLine* exception_line(uint32_t vector, uint32_t eip, uint32_t error_code, uint32_t cr2,
                        uint32_t cpu) {
  LogLine* l = log_begin(kLogFault, "exception");
  if (!l) return nullptr;
  log_number(l, "vector", vector);
  log_hex(l, "eip", eip, kDataDigits);
  log_hex(l, "code", error_code, kDataDigits);
  log_hex(l, "cr2", cr2, kDataDigits);
  log_number(l, "test", (uint32_t)shown_test());
  log_number(l, "pass", (uint32_t)shown_pass());
  log_number(l, "seconds", log_seconds());
  log_number(l, "cpu", cpu);
  return l;
}

void log_error(const ErrorRecord& r) {
  if (!log_wanted()) return;
  LogContext context = r.kind == ErrorKind::kParity ? kLogNmi : kLogMain;
  if (context == kLogMain && !take_line()) return;
  LogLine* l = log_begin(context, "error");
  if (!l) return;
  log_hex(l, "addr", r.phys, kAddrDigits);
  log_hex(l, "expected", r.expected, kDataDigits);
  log_hex(l, "actual", r.actual, kDataDigits);
  log_hex(l, "bits", r.bits, kDataDigits);
  log_number(l, "test", (uint32_t)(r.test > 0 ? r.test : 0));
  log_number(l, "pass", (uint32_t)(r.pass > 0 ? r.pass : 0));
  log_number(l, "count", r.count);
  // The processor that found it (the one reporting: each tests its own slice).
  log_number(l, "cpu", (uint32_t)r.cpu);
  // Which reports the BadRAM table took: the report tool builds the same
  // list from the lines of the kinds that enter it.
  log_text(l, "kind", rule_of(r.kind).name);
  // The memory device that holds the word, where the firmware's tables say
  // so beyond doubt.
  if (r.dimm >= 0) log_text(l, "dimm", dimm_name(r.dimm));
  log_send(l);
}

void log_ecc(const ErrorRecord& r) {
  LogLine* l = log_begin(kLogMain, "ecc");
  if (!l) return;
  // A machine-check bank may name no address: the line then has none.
  if (!r.unplaced) log_hex(l, "addr", r.phys, kAddrDigits);
  int32_t digits = 1;
  while (digits < 8 && (r.syndrome >> (4 * digits))) digits++;
  log_hex(l, "syndrome", r.syndrome, digits < 2 ? 2 : digits);
  log_number(l, "channel", r.channel > 0 ? (uint32_t)r.channel : 0);
  log_bool(l, "corrected", r.corrected);
  log_send(l);
}

}  // namespace

uint32_t log_seconds() {
  if (!v->has_tsc || !v->clocks_per_ms) return 0;
  uint64_t start = (uint64_t)v->start_tsc_hi << 32 | v->start_tsc_lo;
  return (uint32_t)((rdtsc() - start) / v->clocks_per_ms / 1000);
}

void log_record(const ErrorRecord& r) {
  if (r.kind == ErrorKind::kEcc) {
    log_ecc(r);
  } else {
    log_error(r);
  }
}

void log_exception(uint32_t vector, uint32_t eip, uint32_t error_code, uint32_t cr2, uint32_t cpu) {
  LogLine* l = exception_line(vector, eip, error_code, cr2, cpu);
  if (l) log_send_last(l);
}

void log_machine_check(uint32_t eip, uint32_t cpu, int32_t bank, uint64_t status, uint64_t addr,
                       bool has_addr) {
  LogLine* l = exception_line(kVectorMachineCheck, eip, 0, 0, cpu);
  if (!l) return;
  log_number(l, "bank", (uint32_t)bank);
  log_hex(l, "status", status, kAddrDigits);
  if (has_addr) log_hex(l, "addr", addr, kAddrDigits);
  log_send_last(l);
}

void log_errors_tick() {
  if (log_wanted() && throttle.suppressed) next_second(log_seconds());
}

void log_errors_flush() {
  if (log_wanted() && throttle.suppressed) count_line(log_seconds());
}

void log_errors_reset() { throttle = {}; }
