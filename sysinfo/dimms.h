// The memory devices in words: a device's size and kind ("16G DDR4-3200"),
// the start-up screen's summary of them all ("4 x 16G DDR4-3200") and its
// row, from the firmware's SMBIOS tables as acpi/smbios read them.
#pragma once

#include <stdint.h>

#include "acpi/smbios.h"

// The memory type's name ("DDR4"), "" for a type without one.
const char* dimm_type_name(uint8_t type);
// A size as the screen writes sizes: "512K", "128M", "16G", "2T", the
// largest unit that divides it; "?" when not known.  Returns the length.
uint32_t dimm_size_text(uint32_t size_kb, char* out, uint32_t room);
// "16G DDR4-3200": the size, the type and the speed where they are known.
uint32_t dimm_kind_text(const SmbiosDimm& d, char* out, uint32_t room);
// The summary of the installed devices: "4 x 16G DDR4-3200" when all are
// alike, "3, 40G in all" when not, or what stands in the way of a list.
uint32_t dimms_summary(const SmbiosInfo& s, char* out, uint32_t room);
// The error line's four columns for a device: the locator's last word
// (after a blank, '_', '-' or '/'), its last four characters where it is
// longer: "DIMM_A1" gives "A1", "ChannelB-DIMM1" "IMM1".  Returns the length.
uint32_t dimm_tag(const char* locator, char* out, uint32_t room);

extern "C" {
// Row 7 of the start-up screen: "DIMMs   : " and the summary of the
// machine's tables in columns 0 to 42 (the rare note of memory under the
// tester, where it is due, is written over it); nothing without the tables.
void write_dimms_line();
}
