// The memory test algorithms, the routines by which the rows of the test
// table run them, and their random number generator.
#pragma once

#include <stdint.h>

#include "state/run_state.h"

#ifdef SIEVETRON_HOST
// The C library of the host has its own rand(); the tester's gets another
// link name there, after the library's declaration has been seen.
#include <stdlib.h>
#define rand sievetron_rand
#endif

// Largest stretch an algorithm handles between two progress ticks and
// keyboard polls; the progress estimate counts the windows in these chunks.
constexpr uint32_t kChunkBytes = 0x2000000;

// Each algorithm walks the segments of `t`, keeps its position in t.p and
// returns as soon as t.bail is raised.
extern "C" {
void addr_tst1(TestContext& t);
void addr_tst2(TestContext& t);
void movinv1(TestContext& t, int32_t iter, uint32_t pattern, uint32_t complement);
void movinv32(TestContext& t, int32_t iter, uint32_t pattern, uint32_t base, int32_t rotation);
void movinvr(TestContext& t);
void modtst(TestContext& t, int32_t offset, int32_t iter, uint32_t pattern, uint32_t complement);
void block_move(TestContext& t, int32_t iter);
// Fills the context's segments with pattern, or checks them against it,
// after the wait when `wait` is set; nonzero when every processor sharing
// the window has done its share.
int32_t bit_fade(TestContext& t, uint32_t pattern, int32_t check, int32_t wait);
uint32_t rand();
void rand_seed(uint32_t seed1, uint32_t seed2);

// The rows' routines (algos/test_table.cpp): each runs its algorithm with
// the row's patterns, the working ones in t.p0 to t.p2.
void run_addr_walk(TestContext& t, int32_t iter);
void run_addr_own(TestContext& t, int32_t iter);
void run_movinv_ones(TestContext& t, int32_t iter);
void run_movinv_8bit(TestContext& t, int32_t iter);
void run_movinv_random(TestContext& t, int32_t iter);
void run_block_move(TestContext& t, int32_t iter);
void run_movinv_32bit(TestContext& t, int32_t iter);
void run_random_sequence(TestContext& t, int32_t iter);
void run_modulo_20(TestContext& t, int32_t iter);
void run_bit_fade(TestContext& t, int32_t iter);
}

struct RandState;
// The generator of a context: the run's own for a context that tests whole
// segments (one processor), else its slice's.
RandState& rand_of(TestContext& t);
uint32_t rand_value(RandState& s);
void rand_seed_of(RandState& s, uint32_t seed1, uint32_t seed2);

// The first row of the table with all of `flags` set, or -1.
int32_t row_with(uint16_t flags);
// The first row that runs with the cache off, or -1.
int32_t uncached_row();
