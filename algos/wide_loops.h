// The wide inner loops (SSE2; AVX2 for the random passes and the moving
// inversions' read-compare-write passes), in algos/wide_*.S by family, and the
// tables through which a test algorithm reaches a set of inner loops.
// Every wide loop has the signature and the effect of the word loop of the
// same name in algos/inner_loops.h: the same values in the same words, the
// same result, the same reports with the same arguments in the same order.
// They move 16 bytes a step (AVX2 32) over the 64-byte blocks of a range
// and leave the words before the first and after the last whole block to
// the word loops.
//
// While a block is read, compared or written, EDI holds the address of its
// first word (ESI in the block move test's loops), so a parity error's NMI
// names an address at most 60 bytes below the failing word (76 in the
// modulo-20 fill, whose groups are 80 bytes), and while a block's failing
// words are reported, the word being reported.  A block that differs is
// reported word by word from the values the wide read got, never from a
// second read of memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "algos/inner_loops.h"
#include "algos/wide_layout.h"

extern "C" {
void fill_words_sse2(uint32_t a, uint32_t lim, uint32_t pattern);
void check_words_sse2(uint32_t a, uint32_t lim, uint32_t pattern);
void invert_up_sse2(uint32_t a, uint32_t lim, uint32_t good, uint32_t next);
void invert_down_sse2(uint32_t lo, uint32_t hi, uint32_t good, uint32_t next);
uint32_t rotate_fill_sse2(uint32_t a, uint32_t lim, uint32_t val);
uint32_t rotate_up_sse2(uint32_t a, uint32_t lim, uint32_t val);
uint32_t rotate_down_sse2(uint32_t lo, uint32_t hi, uint32_t q);
void random_fill_sse2(uint32_t a, uint32_t lim, RandState* state);
void random_check_sse2(uint32_t a, uint32_t lim, RandState* state, uint32_t flip);
void invert_up_avx2(uint32_t a, uint32_t lim, uint32_t good, uint32_t next);
void invert_down_avx2(uint32_t lo, uint32_t hi, uint32_t good, uint32_t next);
uint32_t rotate_up_avx2(uint32_t a, uint32_t lim, uint32_t val);
uint32_t rotate_down_avx2(uint32_t lo, uint32_t hi, uint32_t q);
void random_fill_avx2(uint32_t a, uint32_t lim, RandState* state);
void random_check_avx2(uint32_t a, uint32_t lim, RandState* state, uint32_t flip);
void own_address_fill_sse2(uint32_t a, uint32_t lim);
void own_address_check_sse2(uint32_t a, uint32_t lim);
uint32_t others_fill_sse2(uint32_t a, uint32_t lim, uint32_t k, uint32_t offset, uint32_t value);
void block_fill_sse2(uint32_t a, uint32_t lim);
void copy_words_sse2(uint32_t dst, uint32_t src, uint32_t n);
void pair_check_sse2(uint32_t a, uint32_t lim);
}

// One set of inner loops.  The stride loops and the block move test's
// recheck touch one word in 20, or run only on a failure: both sets share
// the word loops there.
struct WordLoops {
  void (*fill_words)(uint32_t a, uint32_t lim, uint32_t pattern);
  void (*check_words)(uint32_t a, uint32_t lim, uint32_t pattern);
  void (*invert_up)(uint32_t a, uint32_t lim, uint32_t good, uint32_t next);
  void (*invert_down)(uint32_t lo, uint32_t hi, uint32_t good, uint32_t next);
  uint32_t (*rotate_fill)(uint32_t a, uint32_t lim, uint32_t val);
  uint32_t (*rotate_up)(uint32_t a, uint32_t lim, uint32_t val);
  uint32_t (*rotate_down)(uint32_t lo, uint32_t hi, uint32_t q);
  void (*random_fill)(uint32_t a, uint32_t lim, RandState* state);
  void (*random_check)(uint32_t a, uint32_t lim, RandState* state, uint32_t flip);
  void (*own_address_fill)(uint32_t a, uint32_t lim);
  void (*own_address_check)(uint32_t a, uint32_t lim);
  uint32_t (*stride_fill)(uint32_t pos, uint32_t lim, uint32_t value);
  uint32_t (*stride_check)(uint32_t pos, uint32_t lim, uint32_t value);
  uint32_t (*others_fill)(uint32_t a, uint32_t lim, uint32_t k, uint32_t offset, uint32_t value);
  void (*block_fill)(uint32_t a, uint32_t lim);
  void (*copy_words)(uint32_t dst, uint32_t src, uint32_t n);
  void (*pair_check)(uint32_t a, uint32_t lim);
  uint32_t (*move_recheck)(uint32_t a, uint32_t lim, uint32_t pattern);
};
// The assembly (algos/wide_tables.S) lays the tables out as
// algos/wide_layout.h says.
static_assert(sizeof(WordLoops) == kLoopTableBytes);
static_assert(offsetof(WordLoops, fill_words) == kLoopFillWords);
static_assert(offsetof(WordLoops, check_words) == kLoopCheckWords);
static_assert(offsetof(WordLoops, invert_up) == kLoopInvertUp);
static_assert(offsetof(WordLoops, invert_down) == kLoopInvertDown);
static_assert(offsetof(WordLoops, rotate_fill) == kLoopRotateFill);
static_assert(offsetof(WordLoops, rotate_up) == kLoopRotateUp);
static_assert(offsetof(WordLoops, rotate_down) == kLoopRotateDown);
static_assert(offsetof(WordLoops, random_fill) == kLoopRandomFill);
static_assert(offsetof(WordLoops, random_check) == kLoopRandomCheck);
static_assert(offsetof(WordLoops, own_address_fill) == kLoopOwnAddressFill);
static_assert(offsetof(WordLoops, own_address_check) == kLoopOwnAddressCheck);
static_assert(offsetof(WordLoops, stride_fill) == kLoopStrideFill);
static_assert(offsetof(WordLoops, stride_check) == kLoopStrideCheck);
static_assert(offsetof(WordLoops, others_fill) == kLoopOthersFill);
static_assert(offsetof(WordLoops, block_fill) == kLoopBlockFill);
static_assert(offsetof(WordLoops, copy_words) == kLoopCopyWords);
static_assert(offsetof(WordLoops, pair_check) == kLoopPairCheck);
static_assert(offsetof(WordLoops, move_recheck) == kLoopMoveRecheck);

// Initialised data: the image's relocation fixes the pointers when it moves.
extern "C" const WordLoops loops_word;
extern "C" const WordLoops loops_sse2;
// The SSE2 set with the random passes and the moving inversions'
// read-compare-write passes (movinv1's and the rotating pattern's) on AVX2.
extern "C" const WordLoops loops_avx2;

// 1 when the tests run on the wide loops, 2 on the set with the AVX2
// loops: set by the start-up from the processor and the command line.  A
// flag and not a pointer to the table, which would keep pointing into the
// copy of the image that stored it.
extern "C" uint8_t wide_loops;
// What the processor runs (start-up enabled it): 1 SSE2, 2 AVX2 too, 0
// neither; the menu may turn the wide loops on (to it) and off.
extern "C" uint8_t wide_able;
// The operator's word loops (wide=off, or the menu's switch): every
// start-up, a restart's too, leaves the wide loops off while it is set.
extern "C" uint8_t wide_off;

// The chosen set, looked up by every walk for each segment or chunk.  The
// uncached test takes it too: with the cache off every access is a bus
// transaction of its own, and a 16-byte one makes at most two 8-byte
// transactions where the word loops make four of 4 bytes.
inline const WordLoops& loops() {
  return wide_loops == 2 ? loops_avx2 : wide_loops ? loops_sse2 : loops_word;
}
