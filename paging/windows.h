// The PAE page mapping that makes memory above 4 GB reachable from 32-bit
// code, one window at a time; the windows themselves are in
// paging/segments.h.
#pragma once

#include <stdint.h>

#include "paging/segments.h"

extern "C" {
// The 2 GB slice of physical memory visible at virtual 2 to 4 GB.
extern uint32_t paged_window;

uint32_t page_of(const void* ptr);
int32_t map_page(uint32_t page);
void paging_off();
void paging_on(const void* table);
}
