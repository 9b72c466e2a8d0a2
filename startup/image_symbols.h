// Symbols of the image's link layout.  The image is linked at 0, so the
// run-time address of any of them is the run address plus its offset; being
// hidden, they are reached relative to the code, never through a stored
// address.
#pragma once

#include <stdint.h>

#define IMAGE_SYMBOL extern "C" __attribute__((visibility("hidden")))

IMAGE_SYMBOL char startup_32[];
IMAGE_SYMBOL char _etext[], _data[], _edata[], _bss[], _end[];
IMAGE_SYMBOL uint32_t _got[];
IMAGE_SYMBOL uint32_t last_load_base;
IMAGE_SYMBOL uint32_t need_bss_clear, need_screen_clear;
IMAGE_SYMBOL char stack_bottom[], stack_top[];

#undef IMAGE_SYMBOL

// Run address of the image (the address of its first byte) and its size
// from startup_32 to _end, the block that the mover copies.
#ifdef SIEVETRON_HOST
extern uint32_t host_image_start, host_image_size;
inline uint32_t image_start() { return host_image_start; }
inline uint32_t image_size() { return host_image_size; }
#else
inline uint32_t image_start() { return (uint32_t)startup_32; }
inline uint32_t image_size() { return (uint32_t)(_end - startup_32); }
#endif
