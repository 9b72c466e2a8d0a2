// The firmware's memory map turned into the tester's E820-style table.
#pragma once

#include <stdint.h>

#include "efi/efi.h"
#include "startup/boot_info.h"

// A firmware map as GetMemoryMap returns it: `size` bytes of descriptors,
// `stride` bytes apart (the firmware's descriptor size, at least 40).
struct FirmwareMap {
  const uint8_t* base;
  uintptr_t size;
  uintptr_t stride;
};

// The E820 type a firmware range counts as: RAM for the memory the firmware
// gives up at ExitBootServices (free, boot services', the loader's), when
// write-back cacheable and not kept for a purpose or for the runtime
// services; reserved for everything the firmware or the tables still need.
uint32_t e820_type_of(const EfiMemoryDescriptor& d);

// Fills out.map, map_count, map_faults, the two sizes and firmware_kb (the
// memory that is neither RAM nor a device's) from the firmware's
// map: sorted by address, touching ranges of one type joined.  `work` is
// room for `work_max` entries while sorting.  A map larger than the table
// keeps every RAM range it can, the largest first, and marks the cut
// (kMapCut; kMapRamDropped when RAM ranges had to go).
void convert_firmware_map(const FirmwareMap& fw, E820Entry* work, uint32_t work_max, BootInfo& out);
