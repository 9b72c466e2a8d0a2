// The tester image the application carries, read through its multiboot
// header: where it loads, how far its zero-initialised area reaches, where
// it is entered.
#pragma once

#include <stdint.h>

struct TesterImage {
  uint32_t load_addr, load_end, bss_end, entry;
};

// Finds and checks the header (magic, checksum, the address fields agreeing
// with the file); false for a damaged image.
bool read_tester_image(const uint8_t* file, uint32_t size, TesterImage& out);
