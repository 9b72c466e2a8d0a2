// The FSB, memory clock and timing display of rows 5 and 6 (the chipset and
// settings lines).  Functions taking or returning reals live in files
// compiled for the x87 and run only after the entry code's FINIT.
// Clock ratios are decimal constants kept in double precision: rounded to
// single precision, 200 MHz / 0.6666666666 would truncate to 299.
#pragma once

#include <stdint.h>

extern "C" {
// The processor clock in kHz as shown on the start-up screen; 0 when the
// measurement failed.
extern uint32_t extclock;

void print_fsb_info(float mem_clock, const char* label);
void print_timings_info(float cas, int32_t rcd, int32_t rp, int32_t ras);
int32_t get_bus_ratio();
}

// The multiplier of an AMD64 processor for its frequency ID.
double k8_multiplier(uint32_t fid);
// The multiplier of an Athlon from its clock control MSR.
float k7_multiplier();

// Row 5: the label at col + offset, the clock in MHz and "Mhz"; col then
// ends mhz_advance columns past the number (4: just past "Mhz").
void print_fsb_field(const char* label, int32_t offset, uint32_t mhz, int32_t mhz_advance);

// Row 6 pieces of the timing groups, each at col2, advancing it.
void put_timing(const char* text);
void put_timing_number(uint32_t value);  // the number, then "-"
void put_ras(uint32_t value);            // one or two digits
void put_cas_label();                    // "/ CAS : " one column further
void put_slash();                        // "/" one column further
void put_channels(bool dual, const char* dual_text, const char* single_text);

inline uint32_t cpu_mhz() { return extclock / 1000; }
