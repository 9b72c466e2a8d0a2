// The tester image the application carries, read through its multiboot
// header: where it loads, how far its zero-initialised area reaches, where
// it is entered.
#pragma once

#include <stdint.h>

#include "startup/boot_info.h"

struct TesterImage {
  uint32_t load_addr, load_end, bss_end, entry;
};

// Finds and checks the header (magic, checksum, the address fields agreeing
// with the file); false for a damaged image.
bool read_tester_image(const uint8_t* file, uint32_t size, TesterImage& out);

// The same image loaded at `load` instead of its header's load address.
TesterImage tester_image_at(const TesterImage& img, uint32_t load);

// The image's run places chosen from the map in `info` (startup/run_places):
// away from its load area, which it leaves by its first move.  False when
// the map has no place for the low copy.
bool tester_run_places(const TesterImage& img, const BootInfo& info, RunPlaces* out);
