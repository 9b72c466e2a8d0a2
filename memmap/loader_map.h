// The boot loader's memory report as one more source beside the BIOS: used
// when a loader gave a map, checked against the BIOS's when the BIOS can
// still be called.
#pragma once

#include <stdint.h>

#include "startup/boot_info.h"
#include "startup/mem_info.h"

enum LoaderMapCheck : int32_t {
  kMapNoLoader = 0,     // not started by a loader: the BIOS as always
  kMapLoaderOnly = 1,   // the loader's map, no BIOS to compare with
  kMapAgrees = 2,       // the loader's map, the same RAM as the BIOS's
  kMapDiffers = 3,      // the loader's map, other RAM than the BIOS's
  kMapBiosUsed = 4,     // the loader's map unusable, the BIOS's taken
  kMapLoaderSizes = 5,  // no usable map, no BIOS: the loader's two sizes
  kMapProbed = 6,       // nothing to go by: memory found by probing
};

extern "C" {
// What query_loader found, for the start-up screen.
extern int32_t loader_map_check;

// Fills mem_info from the loader's report (and, where the BIOS answers,
// compares the two); 1 when mem_info is filled, 0 when the BIOS is to be
// asked as after a floppy start.
int32_t query_loader();
}

// The real-mode BIOS still answers: its INT 15h vector points into low RAM
// or the adapter and BIOS ROM area, and its data area holds a base memory
// size.  A machine started without a BIOS (or with its tables overwritten)
// fails at least one of the two.
bool bios_looks_callable(uint32_t int15_vector, uint32_t base_kb);
// The loader's map can be trusted: entries in it, none damaged, none
// wrapping or beyond the 2^52 bytes of the largest physical address, and
// RAM in it after cleaning.
bool loader_map_usable(const BootInfo& info);
// The two tables describe the same RAM once cleaned.
bool same_ram(const E820Entry* a, int32_t na, const E820Entry* b, int32_t nb);
