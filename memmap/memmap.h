// Memory map acquisition: which physical ranges are RAM to be tested.
#pragma once

#include <stdint.h>

extern "C" {
// 0 none yet, 1 PC BIOS, 2 LinuxBIOS: where the firmware memory map came from.
extern int32_t firmware;
// Memory sizing: 1 firmware (standard), 2 firmware (all ranges), 3 probing.
extern int32_t memsz_mode;

int32_t query_linuxbios();
void mem_size();
void adj_mem();
}
