// Error recording and display: every failure a test finds comes here.
#pragma once

#include <stdint.h>

extern "C" {
// Repeat count shown in the Count column of the current error line.
extern int32_t ecount;
// Nonzero: beep on every counted failure.
extern int32_t beepmode;
// The processor that found the failure being reported, for the record of
// the error and the last column of its line.
extern int32_t err_cpu;

void error(uint32_t addr, uint32_t good, uint32_t bad);
// Moved data of the block move test found wrong in the pair at addr, with no
// failing word found: a marked line, outside the pattern table.
void mv_error(uint32_t addr, uint32_t good, uint32_t bad);
void ad_err1(uint32_t base, uint32_t bit, uint32_t bad, uint32_t good);
void ad_err2(uint32_t addr, uint32_t bad);
void print_ecc_err(uint32_t page, uint32_t offset, int32_t corrected, uint32_t syndrome,
                   int32_t channel);
// An ECC error whose source gave no address (a machine-check bank without
// one): the same line and counts, "(no address)" in the address columns.
void print_ecc_unplaced(int32_t corrected, uint32_t syndrome, int32_t channel);
// Polls the memory controller's ECC log (while polling is on) and reports
// each error it held through print_ecc_err.
void poll_errors();
void parity_err(uint32_t edi, uint32_t esi);
void print_err(uint32_t addr, uint32_t good, uint32_t bad, uint32_t xor_bits);
void print_hdr();
void count_error();
void show_counts();
void begin_err_line(uint32_t page, uint32_t offset);
// Forgets the last error line, so that no repeat folds onto a line of an
// earlier run (a restart blanks the error area).
void error_reset();
}
