// ACPI power-off: the FADT's PM1 control blocks and the sleep type of \_S5
// in the DSDT, found through the table finder (acpi/acpi.h) and checked as
// it checks every table.
#pragma once

#include <stdint.h>

#include "acpi/acpi.h"

struct AcpiPowerOff {
  uint16_t pm1a_cnt;  // I/O ports of the PM1 control blocks, 0 for none
  uint16_t pm1b_cnt;
  uint8_t slp_typa;  // \_S5's sleep types for the two blocks
  uint8_t slp_typb;
};

// What writing the sleep type of S5 takes, from the FADT and the DSDT.
// False where a table is missing, damaged, or the blocks are not I/O ports.
bool acpi_s5(const PhysView& m, uint32_t rsdp, AcpiPowerOff* out);
// The sleep types of a \_S5 package found in AML bytes.  False without one.
bool acpi_s5_package(const uint8_t* aml, uint32_t len, uint8_t* typa, uint8_t* typb);

// On the machine: the sleep type of S5 read from the tables and kept.  Done
// at start-up, before any test writes: the tables may lie in memory the
// BIOS calls reclaimable, which the tests then cover.
void acpi_power_off_find();
// S5 entered, with what acpi_power_off_find kept (the tables are read now
// where it was not called).  Returns only when that could not be done.
void acpi_power_off();
