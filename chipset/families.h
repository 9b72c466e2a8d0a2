// The routines the chipset table points to, by family: ECC setup and poll,
// FSB reader and timing reader.  Each reads the controller's registers and
// returns what they mean; none of them shows anything.
#pragma once

#include <stdint.h>

#include "chipset/reports.h"

// The table's entries for a family without that routine: no errors, no
// clocks, no timings.
EccEvents poll_none();
ClockReport fsb_none(uint32_t cpu_mhz);
TimingReport timings_none();

EccState setup_none();
EccState setup_k8();
EccState setup_amd751();
EccState setup_amd76x();
EccState setup_cnb20();
EccState setup_e7500();
EccState setup_e7520();
EccState setup_i440gx();
EccState setup_i840();
EccState setup_i845();
EccState setup_i820();
EccState setup_i850();
EccState setup_i860();
EccState setup_i875();
EccState setup_i925();

EccEvents poll_k8();
EccEvents poll_amd751();
EccEvents poll_amd76x();
EccEvents poll_e7500();
EccEvents poll_e7520();
EccEvents poll_i440gx();
EccEvents poll_i840();
EccEvents poll_i845();
EccEvents poll_i820();
EccEvents poll_i850();
EccEvents poll_i860();
EccEvents poll_i875();

ClockReport fsb_cpu_ratio(uint32_t cpu_mhz);
ClockReport fsb_k8(uint32_t cpu_mhz);
ClockReport fsb_sis(uint32_t cpu_mhz);
ClockReport fsb_nf2(uint32_t cpu_mhz);
ClockReport fsb_i875(uint32_t cpu_mhz);
ClockReport fsb_i925(uint32_t cpu_mhz);
ClockReport fsb_i945(uint32_t cpu_mhz);
ClockReport fsb_i855(uint32_t cpu_mhz);

TimingReport timings_e7500();
TimingReport timings_e7520();
TimingReport timings_i875();
TimingReport timings_i925();
TimingReport timings_i855pm();
TimingReport timings_i852();
TimingReport timings_k8();
TimingReport timings_nf2();

// The ECC mode that a two-bit field of a controller register stands for.
int32_t mode_by_field(uint32_t field_value, const int32_t (&modes)[4]);

// The error status register of the Intel 8xx hubs (0xC8, 16 bits): bit 0 a
// single-bit (corrected) error, bit 1 a multi-bit error; both clear when
// written with 1.
constexpr uint32_t kRegErrSts = 0xC8;
constexpr uint32_t kErrStsBits = 3;
constexpr uint32_t kErrStsCorrected = 1;

// Adds the error the i840-style log holds when the status shows one, the
// page being the address register shifted right by page_shift.
bool report_i840(uint32_t status, int32_t page_shift, EccEvents& events);

// Intel host bridge registers used by more than one family.
constexpr uint32_t kRegCommand = 0x04;  // PCI command, bit 1: memory decoding
constexpr uint32_t kCommandMemory = 0x02;
constexpr uint32_t kRegBar0 = 0x10;
constexpr uint32_t kRegDevEnable = 0xF4;  // i875: bit 1 shows the overflow device
