// The PAE page mapping that makes memory above 4 GB reachable from 32-bit
// code, one window at a time; the windows themselves are in
// paging/segments.h.
#pragma once

#include <stdint.h>

#include "paging/segments.h"

extern "C" {
// The 2 GB slice of physical memory visible at virtual 2 to 4 GB.
extern uint32_t paged_window;

// The page-directory entry of the 2 MB page at physical `phys` for a
// processor of `bits` physical address bits: present, writable, large.  0
// (not present) where the page lies beyond those bits or off a 2 MB edge:
// the processor takes bits above its width for reserved ones and faults.
uint64_t large_page_entry(uint64_t phys, uint32_t bits);

uint32_t page_of(const void* ptr);
int32_t map_page(uint32_t page);
void paging_off();
void paging_on(const void* table);
}
