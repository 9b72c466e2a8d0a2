// The firmware's SMBIOS tables: the machine's maker, product and serial
// number (type 1), its memory devices (type 17) and the address ranges each
// device holds (type 20).  A pure reader over a view of physical memory
// (acpi/acpi.h): every length, count, string index and string is checked,
// and a table that breaks a rule is read as far as it is sound and marked
// damaged, which takes away every device's name for an address.
#pragma once

#include <stdint.h>

#include "acpi/acpi.h"

// A string as kept: printable ASCII only (others are '?'), no blanks at
// either end, cut to its room (a NUL after it).  The rooms are small: the
// image must load from DOS, and part numbers run to 18 characters, slot
// names and serial numbers to 12 or so.
constexpr uint32_t kSmbiosName = 16, kSmbiosPart = 20, kSmbiosText = 24;
// Room for as many devices as two sockets of eight slots have, and their
// ranges: a table with more is read on, counted, and names no device.
constexpr int32_t kSmbiosMaxDimms = 16;
constexpr int32_t kSmbiosMaxRanges = 16;
// A walk ends after this many structures whatever the table says: the
// count of a 2.x entry point may be wrong, a 3.x one gives none.
constexpr uint32_t kSmbiosMaxStructures = 4096;
// A longer table is read up to here only.
constexpr uint32_t kSmbiosMaxTable = 1u << 20;

enum SmbiosStatus : uint32_t {
  kSmbiosAbsent = 0,      // no sound entry point
  kSmbiosRead = 1,        // read whole and sound
  kSmbiosDamaged = 2,     // read up to a fault: no device is named for an address
  kSmbiosOutOfReach = 3,  // an entry point or its table lies beyond the view (above 4 GB)
};

// A memory device (type 17), installed or an empty slot (size 0).
struct SmbiosDimm {
  uint16_t handle;
  uint8_t type;      // the memory type byte: 0x1A DDR4, 0x22 DDR5, ...
  uint8_t form;      // the form factor byte: 0x09 DIMM, 0x0D SODIMM, ...
  uint32_t size_kb;  // 0: nothing installed; kSmbiosUnknownSize: not known
  uint32_t speed;    // MT/s, 0 when not known
  char locator[kSmbiosName];
  char maker[kSmbiosName];
  char part[kSmbiosPart];
  char serial[kSmbiosName];
};
// Sizes from 4 TB up, which no module has, count as not known.
constexpr uint32_t kSmbiosUnknownSize = 0xFFFFFFFF;

// A range of physical addresses, [start, end] in bytes, that one memory
// device holds (type 20), with its place in an interleave.
struct SmbiosRange {
  uint64_t start, end;
  uint16_t device;   // the type-17 handle
  uint8_t position;  // 0 not interleaved, 1.. its place in one, 0xFF unknown
  uint8_t depth;     // rows a transfer takes from it: 0 not interleaved, 0xFF unknown
};

struct SmbiosSystem {
  char maker[kSmbiosText];
  char product[kSmbiosText];
  char serial[kSmbiosText];
};

struct SmbiosInfo {
  uint32_t status;  // SmbiosStatus
  uint8_t major, minor;
  int32_t dimm_count;
  int32_t dimms_more;  // type-17 structures beyond the room, not kept
  int32_t range_count;
  int32_t ranges_more;  // type-20 structures beyond the room
  SmbiosDimm dimms[kSmbiosMaxDimms];
  SmbiosRange ranges[kSmbiosMaxRanges];
  SmbiosSystem system;
};

// Reads the tables: the loader's entry points first (`hint3` a 64-bit
// "_SM3_" one, `hint` a 32-bit "_SM_" one; 0 for none), then a search of
// 0xF0000 to 0xFFFFF, the 64-bit anchor before the 32-bit one.  The first
// sound entry point whose table lies in the view is read.
void smbios_read(const PhysView& m, uint64_t hint, uint64_t hint3, SmbiosInfo* out);

// The device that holds the physical address `addr` beyond doubt, as an
// index into `dimms`, else -1.  Beyond doubt: the tables were read whole and
// sound (every type-20 structure kept); exactly one type-20 range holds the
// address, and no other range overlaps that one; it says it is no part of
// an interleave (position 0, depth 0 or 1; an unknown 0xFF is doubt); and
// its handle names an installed type-17 device that appears once.
int32_t smbios_dimm_of(const SmbiosInfo& s, uint64_t addr);

// False for a serial number that names no machine: empty, all zeros or
// blanks, or one of the placeholders boards ship with ("To Be Filled By
// O.E.M.", "Not Specified", "Default string", ...), in any case.
bool smbios_serial_known(const char* serial);

// The machine's tables, read once per fresh start (smbios_init, with paging
// off) and kept in the image, so that they travel with its moves.
extern SmbiosInfo smbios;
void smbios_init();
// The same rule over the machine's tables, and the device's locator ("" for
// -1 or a device without one).
int32_t dimm_of(uint64_t phys_addr);
const char* dimm_name(int32_t index);
