// Memory map acquisition: which physical ranges are RAM to be tested.
#pragma once

#include <stdint.h>

#include "startup/mem_info.h"

constexpr uint32_t kProbeMark = 0x01234569;
// Where the BIOS ROM and the chipset's windows begin, below 4 GB: no RAM
// from here up.
constexpr uint64_t kDeviceBase = 0xFF000000;

// How the probe reaches physical memory: plain loads and stores on the
// machine; a host test puts a model of a machine's memory here.
struct ProbeMemory {
  uint32_t (*read)(uint32_t addr);
  void (*write)(uint32_t addr, uint32_t value);
};

extern "C" {
// 0 none yet, 1 PC BIOS, 2 LinuxBIOS: where the firmware memory map came from.
extern int32_t firmware;
// Memory sizing: 1 firmware (standard), 2 firmware (all ranges), 3 probing.
extern int32_t memsz_mode;

// The first firmware answer of this boot, kept for every later sizing.
extern uint32_t fw_e88_kb;
extern uint32_t fw_e801_kb;
extern int32_t e820_nr;
extern E820Entry fw_e820[kE820Max];

// A word of initialised data holding kProbeMark: seen again at a distance
// from itself where the address space wraps.
extern uint32_t probe_mark;
extern ProbeMemory probe_mem;
// Where physical address 0 is as the LinuxBIOS reader sees it (0 on the
// machine).
extern uint32_t lb_phys_base;

int32_t query_linuxbios();
void mem_size();
void adj_mem();

// The steps of mem_size.
// Cleans n firmware entries into out (room for kE820Max): overlaps go to
// the higher type, neighbours of one type merge, empty ranges vanish.
// Returns the number of entries written, 0 when an entry's end wraps.
int32_t clean_e820(const E820Entry* in, int32_t n, E820Entry* out, int32_t all);
void build_e820(int32_t all);
void build_linuxbios();
void build_e801_e88();
void mem_probe();
void sort_memmap();
// The block of RAM kept for a device that writes memory by itself, the USB
// host controller's rings, contexts and buffers: chosen once per boot, never
// tested, counted as reserved.  Its pages are taken out of every map
// mem_size builds (the probe leaves them alone), so that no test and no
// move of the image touches them while the controller writes there.
extern uint32_t dma_keep_page, dma_keep_pages;  // no block: 0 pages
// Chooses a block of `pages` pages, `align` pages aligned (a power of
// two), at the top of the highest RAM of the map that ends below page
// `below` and starts at or above page `above`, takes it out of the map and
// returns its physical address; 0 where none fits.  A block chosen before
// stays as it is.
uint32_t keep_dma(uint32_t pages, uint32_t align, uint32_t above, uint32_t below);
// Takes the kept block out of v->memmap (mem_size calls it after every
// sizing) and counts it as reserved.
void cut_dma_keep();
bool in_dma_keep(uint32_t addr);
// One's-complement checksum of LinuxBIOS tables over n bytes at p.
uint16_t lb_checksum(const uint8_t* p, uint32_t n);
}
