// The memory test algorithms and their random number generator.
#pragma once

#include <stdint.h>

#ifdef SIEVETRON_HOST
// The C library of the host has its own rand(); the tester's gets another
// link name there, after the library's declaration has been seen.
#include <stdlib.h>
#define rand sievetron_rand
#endif

extern "C" {
// Current position of the running test: the first word not yet handled.
extern uint32_t* p;

void addr_tst1();
void addr_tst2();
void movinv1(int32_t iter, uint32_t pattern, uint32_t complement);
void movinv32(int32_t iter, uint32_t pattern, uint32_t base, int32_t rotation);
void movinvr();
void modtst(int32_t offset, int32_t iter, uint32_t pattern, uint32_t complement);
void block_move(int32_t iter);
// Fills the window's segments with pattern, or checks them against it, after
// the wait when `wait` is set.
void bit_fade(uint32_t pattern, int32_t check, int32_t wait);
uint32_t rand();
void rand_seed(uint32_t seed1, uint32_t seed2);
}
