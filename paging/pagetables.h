// The PAE page directories and page-directory-pointer table.
#pragma once

#include <stdint.h>

// Each directory is 512 64-bit entries, kept as low/high word pairs.
extern "C" uint32_t pd0[1024], pd1[1024], pd2[1024], pd3[1024];
extern "C" uint32_t pdp[1024];
