// The ACPI tables as far as switching the machine off needs them: the root
// pointer, the root table (RSDT or XSDT), the fixed table (FADT) with its
// PM1 control blocks, and the sleep type of \_S5 in the DSDT.  The tables
// are firmware's outside input: every length and checksum is checked, and
// nothing is read that the reader does not hand out.
#pragma once

#include <stdint.h>

// Hands out `len` bytes at physical `addr`, or nullptr where they cannot be
// read.  The image reads with paging off, so below 4 GB an address is its
// own pointer; the host tests hand out a buffer.
using PhysReader = const uint8_t* (*)(uint64_t addr, uint32_t len);

struct AcpiPowerOff {
  uint16_t pm1a_cnt;  // I/O ports of the PM1 control blocks, 0 for none
  uint16_t pm1b_cnt;
  uint8_t slp_typa;  // \_S5's sleep types for the two blocks
  uint8_t slp_typb;
};

// The root pointer: `hint` (a loader's, 0 for none) when it is one, else
// the first 1 KB of the extended BIOS data area, else 0xE0000 to 0xFFFFF.
// Its physical address, or 0.
uint64_t acpi_find_rsdp(PhysReader read, uint64_t hint);
// The first table with this signature that the root pointer's table lists,
// checksum right; its physical address, or 0.
uint64_t acpi_find_table(PhysReader read, uint64_t rsdp, const char* signature);
// What writing the sleep type of S5 takes, from the FADT and the DSDT.
// False where a table is missing, damaged, or the blocks are not I/O ports.
bool acpi_s5(PhysReader read, uint64_t rsdp, AcpiPowerOff* out);
// The sleep types of a \_S5 package found in AML bytes.  False without one.
bool acpi_s5_package(const uint8_t* aml, uint32_t len, uint8_t* typa, uint8_t* typb);

// On the machine: the tables found and S5 entered.  Returns only when that
// could not be done.
void acpi_power_off();
