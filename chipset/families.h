// The routines the chipset table points to, by family: ECC setup and poll,
// FSB reader and timing reader.
#pragma once

#include <stdint.h>

// Does nothing: the table's entry for a family without that routine.
void nothing();

void setup_none();
void setup_k8();
void setup_amd751();
void setup_amd76x();
void setup_cnb20();
void setup_e7500();
void setup_e7520();
void setup_i440gx();
void setup_i840();
void setup_i845();
void setup_i820();
void setup_i850();
void setup_i860();
void setup_i875();
void setup_i925();

void poll_k8();
void poll_amd751();
void poll_amd76x();
void poll_e7500();
void poll_e7520();
void poll_i440gx();
void poll_i840();
void poll_i845();
void poll_i820();
void poll_i850();
void poll_i860();
void poll_i875();

void fsb_cpu_ratio();
void fsb_k8();
void fsb_sis();
void fsb_nf2();
void fsb_i875();
void fsb_i925();
void fsb_i945();
void fsb_i855();

void timings_e7500();
void timings_e7520();
void timings_i875();
void timings_i925();
void timings_i855pm();
void timings_i852();
void timings_k8();
void timings_nf2();

// The ECC mode that a two-bit field of a controller register stands for.
int32_t mode_by_field(uint32_t field_value, const int32_t (&modes)[4]);

// The error status register of the Intel 8xx hubs (0xC8, 16 bits): bit 0 a
// single-bit (corrected) error, bit 1 a multi-bit error; both clear when
// written with 1.
constexpr uint32_t kRegErrSts = 0xC8;
constexpr uint32_t kErrStsBits = 3;
constexpr uint32_t kErrStsCorrected = 1;

// Reports the error the i840-style log holds when the status shows one, the
// page being the address register shifted right by page_shift.
bool report_i840(uint32_t status, int32_t page_shift);

// Intel host bridge registers used by more than one family.
constexpr uint32_t kRegCommand = 0x04;  // PCI command, bit 1: memory decoding
constexpr uint32_t kCommandMemory = 0x02;
constexpr uint32_t kRegBar0 = 0x10;
constexpr uint32_t kRegMchBar = 0x44;  // i9xx: window base in bits 31..14
constexpr uint32_t kMchBarMask = 0xFFFFC000;
constexpr uint32_t kRegDevEnable = 0xF4;  // i875: bit 1 shows the overflow device
