// Error recording and display: every failure a test finds comes here.
// Each entry point builds one record (errors/error_record.h) and hands it
// to the sinks: the screen's error area, the log, the BadRAM table.
#pragma once

#include <stdint.h>

#include "chipset/reports.h"
#include "errors/error_state.h"

extern "C" {
// Repeat count shown in the Count column of the current error line.
extern int32_t ecount;
// Nonzero: beep on every counted failure.
extern int32_t beepmode;

void error(uint32_t addr, uint32_t good, uint32_t bad);
// Moved data of the block move test found wrong in the pair at addr, with no
// failing word found: a marked line, outside the pattern table.
void mv_error(uint32_t addr, uint32_t good, uint32_t bad);
void ad_err1(uint32_t base, uint32_t bit, uint32_t bad, uint32_t good);
void ad_err2(uint32_t addr, uint32_t bad);
void print_ecc_err(uint32_t page, uint32_t offset, int32_t corrected, uint32_t syndrome,
                   int32_t channel);
// Polls the memory controller's ECC log (while polling is on) and the
// processor's machine-check banks, and reports each error they held.
void poll_errors();
void parity_err(uint32_t edi, uint32_t esi);
void print_hdr();
// Counts a failure that gets no record of its own (the block move's
// unequal pairs beyond what the error area shows).
void count_error();
void show_counts();
// Forgets the last error line, so that no repeat folds onto a line of an
// earlier run (a restart blanks the error area); the counters start again.
void error_reset();
}

// The record of a failure the tests found at view address `addr`, the
// fold decided: what every reporter but the ECC one hands to the sinks.
ErrorRecord error_record(ErrorKind kind, uint32_t addr, uint32_t expected, uint32_t actual,
                         uint32_t bits);
// An ECC error of the processor's machine-check banks: the same line and
// counts as the chipset's, with "MCA" for "ECC" as its source, and where the
// bank gave no address (placed false) "(no address)" in the address columns
// and no address in the log.
void print_mca_err(const EccEvent& e, bool placed);
// A fresh run (start-up): no errors, no patterns, the lines mode.
void errors_start();
// The report mode from the menu; the lines mode starts a new line for the
// next error, also for a repeat.
void set_error_mode(ErrorMode mode);
