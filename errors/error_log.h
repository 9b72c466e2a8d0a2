// The log's error events (docs/log-format.md): a line for every reported
// error, held to 100 a second with a count line for the rest; the ECC
// events; the exception.  The time every log line shows.
#pragma once

#include <stdint.h>

#include "console/log_line.h"
#include "errors/error_record.h"

// Error lines a second before the rest is only counted.
constexpr uint32_t kErrorLinesPerSecond = 100;

// Seconds since the run's start (0 without a time-stamp counter).
uint32_t log_seconds();

// A report's line: an `error` line, held to the throttle, or for ECC an
// `ecc` line.  The parity NMI's line has the NMI's buffer and bypasses the
// throttle (such lines are rare, and its counters belong to the code it
// interrupted).  The caller holds the error lock (errors/error_lock.h),
// which covers the main buffer and the throttle.
void log_record(const ErrorRecord& r);
// The exception that stops the run: its vector, where, the error code and
// for a page fault the address, and the processor it stopped.
void log_exception(uint32_t vector, uint32_t eip, uint32_t error_code, uint32_t cr2, uint32_t cpu);
// The exception line of a machine check (vector 18), with the bank that
// holds the uncorrected error, its status and, where it gave one, the
// address.
void log_machine_check(uint32_t eip, uint32_t cpu, int32_t bank, uint64_t status, uint64_t addr,
                       bool has_addr);
// Once a tick: the count line of a second that was over the limit.
void log_errors_tick();
// Before a pass or verdict line: the errors not yet written are counted now.
void log_errors_flush();
// A fresh run: nothing counted, no second throttled.
void log_errors_reset();
