// The firmware's description tables: the ACPI root pointer and its tables,
// and the older multiprocessor table.  Every reader takes the physical
// memory it may look at as a view, so that the host tests hand it a buffer
// and the machine its plain physical address space; every table is checked
// (signature, length, checksum) before one byte of its body is believed.
#pragma once

#include <stdint.h>

// Physical memory from address 0 to size - 1, readable at base + address.
struct PhysView {
  uintptr_t base;
  uint64_t size;
};

// The machine's view: all of the low 4 GB with paging off; with paging on
// only the low 2 GB, the part that stays mapped one-to-one.
PhysView phys_view();
// The bytes at addr to addr + len - 1, or nullptr when any of them lies
// outside the view.
const uint8_t* phys_at(const PhysView& m, uint64_t addr, uint32_t len);

// True when the len bytes at p add up to 0 modulo 256.
bool acpi_sum_ok(const uint8_t* p, uint32_t len);

// The header every ACPI table opens with.
constexpr uint32_t kAcpiHeader = 36;
// A longer table is taken for damaged: it would be read whole for its sum.
constexpr uint32_t kAcpiMaxTable = 1u << 20;

// The root pointer's physical address, 0 when there is none: the loader's
// `hint` when that one is sound, else the first sound one in the first KB of
// the extended BIOS data area or in 0xE0000 to 0xFFFFF.
uint32_t acpi_find_rsdp(const PhysView& m, uint32_t hint);
// The index-th table (from 0) with the 4-letter signature `sig`, through the
// XSDT when the root pointer has a sound one below the view's top, else the
// RSDT; nullptr when there is none.  The table's length and checksum are
// checked; its length is at offset 4.
const uint8_t* acpi_find_table(const PhysView& m, uint32_t rsdp, const char* sig, int32_t index);

// The table at a physical address another table names (the DSDT in the
// FADT, say), checked like those the finder returns; nullptr when its
// header, length or sum is wrong or it lies outside the view.
const uint8_t* acpi_table_at(const PhysView& m, uint64_t addr);

// The same on the machine, with the loader's root pointer as the hint.
// With paging on, tables above 2 GB are out of view (nullptr).
uint32_t acpi_find_rsdp();
const uint8_t* acpi_find_table(const char* sig, int32_t index);
const uint8_t* acpi_table_at(uint64_t addr);

inline uint32_t acpi_u32(const uint8_t* p) {
  return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t acpi_u64(const uint8_t* p) { return acpi_u32(p) | (uint64_t)acpi_u32(p + 4) << 32; }
// True when the four bytes at p are the signature sig ("DSDT", "_MP_").
inline bool acpi_sig_is(const uint8_t* p, const char* sig) {
  return p[0] == sig[0] && p[1] == sig[1] && p[2] == sig[2] && p[3] == sig[3];
}
