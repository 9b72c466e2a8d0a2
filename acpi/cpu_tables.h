// The processors as the firmware lists them: the ACPI MADT's enabled local
// APIC entries, or the multiprocessor configuration table where ACPI has
// none.  Pure functions over a view of physical memory (acpi/acpi.h).
#pragma once

#include <stdint.h>

#include "acpi/acpi.h"
#include "startup/cpus.h"

// Where the list came from, or why there is none.
enum CpuSource : int32_t {
  kCpusMadt,     // the ACPI MADT
  kCpusMpTable,  // the MP table: no sound MADT (none, bad sum, bad entries)
  kCpusNone      // no sound table of either kind: one processor
};

struct CpuList {
  int32_t count;  // the enabled processors with an 8-bit APIC id, at most kMaxCpus
  int32_t more;   // enabled processors beyond kMaxCpus, or with ids of 255 and up
  uint32_t apic_base;
  uint8_t apic_id[kMaxCpus];
};

// The enabled processors of a MADT already found sound (acpi_find_table):
// local APIC entries (type 0) and x2APIC entries (type 9) with ids below 255,
// each id once, and the local APIC address, overridden by a type 5 entry
// below 4 GB.  False when an entry runs past the table or there is none.
bool madt_cpus(const uint8_t* madt, CpuList* out);
// The MP floating pointer's physical address, 0 when none: searched in the
// first KB of the extended BIOS data area, the last KB of base memory
// (`base_kb` KB, as the BIOS reports it), and 0xF0000 to 0xFFFFF.
uint32_t mp_find_pointer(const PhysView& m, uint32_t base_kb);
// The enabled processor entries of the configuration table the pointer at
// `ptr` names.  False when the table is missing or damaged.
bool mp_cpus(const PhysView& m, uint32_t ptr, CpuList* out);

// Discovery: the MADT when there is a sound one, else the MP table.  With
// kCpusNone `out` lists no processor.
CpuSource find_cpus(const PhysView& m, uint32_t rsdp_hint, uint32_t base_kb, CpuList* out);
