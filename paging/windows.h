// Address windows, test segments and the PAE page mapping that makes memory
// above 4 GB reachable from 32-bit code.
#pragma once

#include <stdint.h>

constexpr int kWindows = 32;

struct Window {
  uint32_t first_page;
  uint32_t end_page;  // exclusive
};

extern "C" {
extern Window test_windows[kWindows];
// The 2 GB slice of physical memory visible at virtual 2 to 4 GB.
extern uint32_t paged_window;

// The low copy ends before page end_page: window 0 starts there, and
// window 1 (the first 640 KB) reaches it at least.
void place_low_copy(uint32_t end_page);
void build_segments(int32_t window);
uint32_t* mapping(uint32_t page);
uint32_t* emapping(uint32_t page);
uint32_t page_of(const void* ptr);
int32_t map_page(uint32_t page);
void paging_off();
void paging_on(const void* table);
}
