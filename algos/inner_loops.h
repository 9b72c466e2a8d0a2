// The per-word inner loops of the memory tests, in algos/inner_loops.S: each
// keeps the address of the word it handles in EDI (ESI in the block move
// test's loops), where the parity-error handler looks for it.  Addresses are
// plain 32-bit integers; a range [a, lim) excludes lim, [lo, hi] includes
// both.  Mismatches go to error() or ad_err2() and the loop goes on with the
// next word.
#pragma once

#include <stdint.h>

#include "algos/rand_state.h"

extern "C" {
void fill_words(uint32_t a, uint32_t lim, uint32_t pattern);
void check_words(uint32_t a, uint32_t lim, uint32_t pattern);
// Each word must hold good and then gets next.
void invert_up(uint32_t a, uint32_t lim, uint32_t good, uint32_t next);
void invert_down(uint32_t lo, uint32_t hi, uint32_t good, uint32_t next);
// The rotating pattern from val, left by one bit per word upwards; each
// returns the value for the word after the last.  rotate_up checks each
// word against its value and leaves the complement.
uint32_t rotate_fill(uint32_t a, uint32_t lim, uint32_t val);
uint32_t rotate_up(uint32_t a, uint32_t lim, uint32_t val);
// Downwards from hi: each word must hold ~q and gets q; q rotates right by
// one bit per word.  Returns q for the word below lo.
uint32_t rotate_down(uint32_t lo, uint32_t hi, uint32_t q);
// The generator's values, stepping *state; random_check expects value ^ flip
// and leaves its complement.
void random_fill(uint32_t a, uint32_t lim, RandState* state);
void random_check(uint32_t a, uint32_t lim, RandState* state, uint32_t flip);
void own_address_fill(uint32_t a, uint32_t lim);
void own_address_check(uint32_t a, uint32_t lim);
// Every 80 bytes from pos below lim; return the first position at or above lim.
uint32_t stride_fill(uint32_t pos, uint32_t lim, uint32_t value);
uint32_t stride_check(uint32_t pos, uint32_t lim, uint32_t value);
// All words but every 20th, k numbering the word at a in its group; returns
// k for the word at lim.
uint32_t others_fill(uint32_t a, uint32_t lim, uint32_t k, uint32_t offset, uint32_t value);
// The block move test's fill, copy and check of equal word pairs.
void block_fill(uint32_t a, uint32_t lim);
void copy_words(uint32_t dst, uint32_t src, uint32_t n);
// Unequal pairs go to pair_mismatch() (the block move test's), not to a
// reporter.
void pair_check(uint32_t a, uint32_t lim);
void pair_mismatch(uint32_t addr, uint32_t first, uint32_t second);
// Fills [a, lim) with pattern, then reads it back and reports each word that
// differs through error(); returns how many did.
uint32_t move_recheck(uint32_t a, uint32_t lim, uint32_t pattern);
}
