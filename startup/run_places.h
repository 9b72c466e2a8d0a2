// Where the image runs when the memory map, not a fixed layout, says what
// is free: the low and high copies and the other processors' wake-up page,
// chosen from the map's RAM.  The UEFI loader chooses them and hands them
// over; the image holds them to the map it was handed before it trusts them.
#pragma once

#include <stdint.h>

#include "startup/mem_info.h"

// Where the image runs (all page-aligned physical addresses).
struct RunPlaces {
  uint32_t low;   // the copy every run starts from; the first move goes there
  uint32_t high;  // the copy that runs while the memory below the low one's end is tested; 0: none
  uint32_t wake;  // the other processors' wake-up page, below 640 KB; 0: none free
};

// The pages tried for the other processors' wake-up code, in this order:
// each below 640 KB, where the start-up message can point.
constexpr uint32_t kWakePages[] = {0x1000, 0x70000, 0x90000};

// Chooses the places for an image of `bytes` bytes from the map's RAM: the
// low copy at 8 KB when it fits there, else at the lowest place that does,
// never over [avoid_start, avoid_end) (where the image is when it makes its
// first move); the high copy at 2 MB, else at the lowest place from 1 MB
// and from the low copy's end on; the wake-up page among kWakePages, else
// the lowest free page below 640 KB, outside the low copy.  Every copy has
// a free page after it and lies below 2 GB, which paging keeps one-to-one.
// False, with `out` cleared, when there is no place for the low copy.
bool choose_run_places(const E820Entry* map, uint32_t n, uint32_t bytes, uint32_t avoid_start,
                       uint32_t avoid_end, RunPlaces* out);

// Whether `p` keeps every rule choose_run_places keeps (high and wake may
// be 0), over the same map.
bool run_places_fit(const E820Entry* map, uint32_t n, uint32_t bytes, uint32_t avoid_start,
                    uint32_t avoid_end, const RunPlaces& p);
