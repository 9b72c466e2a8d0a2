// The test table: one row per test, naming the routine that runs its
// algorithm, and those routines, which go through the row's patterns.
#include "algos/tests.h"
#include "algos/wide_loops.h"
#include "state/run_state.h"

extern "C" {

uint8_t wide_loops;
uint8_t wide_able;
uint8_t wide_off;

void run_addr_walk(TestContext& t, int32_t) { addr_tst1(t); }

void run_addr_own(TestContext& t, int32_t) { addr_tst2(t); }

void run_movinv_ones(TestContext& t, int32_t iter) {
  t.p0 = 0;
  movinv1(t, iter, t.p0, ~t.p0);
  if (!t.bail) movinv1(t, iter, ~t.p0, t.p0);
}

void run_movinv_8bit(TestContext& t, int32_t iter) {
  t.p0 = 0x80808080;
  for (int32_t i = 0; i < 8 && !t.bail; i++, t.p0 >>= 1) {
    movinv1(t, iter, t.p0, ~t.p0);
    if (!t.bail) movinv1(t, iter, ~t.p0, t.p0);
  }
}

void run_movinv_random(TestContext& t, int32_t iter) {
  for (int32_t i = 0; i < iter && !t.bail; i++) {
    // One processor draws from the run's generator, as it always has.
    t.p1 = t.slices > 1 ? rand_value(rand_of(t)) : rand();
    t.p2 = ~t.p1;
    movinv1(t, 2, t.p1, t.p2);
  }
}

void run_block_move(TestContext& t, int32_t iter) { block_move(t, iter); }

void run_movinv_32bit(TestContext& t, int32_t iter) {
  for (int32_t i = 0; i < 32 && !t.bail; i++) {
    t.p1 = 1u << i;
    t.p2 = ~t.p1;
    movinv32(t, iter, t.p1, 1, i);
    if (!t.bail) movinv32(t, iter, t.p2, 0xFFFFFFFE, i);
  }
}

void run_random_sequence(TestContext& t, int32_t iter) {
  for (int32_t i = 0; i < iter && !t.bail; i++) movinvr(t);
}

// Every offset starts again from 0, so that the words between the stride
// words change value at the first store of both calls: a cell that a
// neighbour's transition forces to 0 shows under the all-ones stride value,
// one forced to 1 under the zeros.  Carrying the value over from the
// previous offset would leave them unchanged in the first call, and a
// coupling in one direction unseen.
void run_modulo_20(TestContext& t, int32_t iter) {
  for (int32_t i = 0; i < 20 && !t.bail; i++) {
    t.p1 = 0;
    t.p2 = ~t.p1;
    modtst(t, i, iter, t.p1, t.p2);
    if (!t.bail) modtst(t, i, iter, t.p2, t.p1);
  }
}

// One window's share of the current round of the bit fade test, which the
// sequencer runs over all windows (fade_stage: bit 0 check, else fill; bit 2
// all ones); the round's first check waits.  A window is checked only when
// this run stored the pattern into it: a run that began in the middle of a
// round (its first units skipped) must not read memory that holds something
// else.
//
// A round goes through the windows in ascending order, so those this run
// filled are one run of windows: fade_filled holds its first window in the
// low 16 bits and the window after its last in the high 16 (0: none).  A
// window in between that this round skipped is skipped by the check too.
// Shared out, the first slice keeps the round's record: the others read
// only what no processor changes during the unit (the stage, and the
// windows filled, which changes only after the last fill's barrier).
void run_bit_fade(TestContext& t, int32_t) {
  int32_t check = v->fade_stage & 1;
  uint32_t w = (uint32_t)t.window;
  uint32_t first = v->fade_filled & 0xFFFF, end = v->fade_filled >> 16;
  if (check && !(w >= first && w < end)) return;
  bool keeper = t.slice == 0;
  int32_t wait = check && keeper && !v->fade_waited;
  if (wait) v->fade_waited = 1;
  int32_t done = bit_fade(t, v->fade_stage & 4 ? 0xFFFFFFFF : 0, check, wait);
  if (check || !done || !keeper) return;
  // A window below the run (never in one round) starts a new one: the
  // check then reads less, never memory this run did not fill.
  if (end == 0 || w < first) first = w;
  v->fade_filled = first | (w + 1) << 16;
}

// Every title is 38 characters, space-padded, for the status line.  The
// default sequence is rows 0 to 8 in order; the bit fade and the uncached
// test run only when selected.
//
// Every row shares its window out among the processors in slices.  The
// walking ones keep their whole-range stage (one base, neighbours in every
// slice) on the first processor while the others wait; the block move's
// moves stay inside each slice's chunks; the bit fade's one wait is the
// first processor's.  A row that cannot be shared would carry kRowOneCpu.
__attribute__((section(".data.tseq"))) TestRow tseq[] = {
    {1, 3, 4, 0, kRowInPass | kRowUnitTicks, run_addr_walk,
     "[Address test, walking ones]          "},
    {1, 3, 2, 0, kRowInPass, run_addr_own, "[Address test, own address]           "},
    {1, 3, 14, 0, kRowInPass, run_movinv_ones, "[Moving inversions, ones & zeros]     "},
    {1, 2, 80, 0, kRowInPass, run_movinv_8bit, "[Moving inversions, 8 bit pattern]    "},
    {1, 60, 300, 0, kRowInPass, run_movinv_random, "[Moving inversions, random pattern]   "},
    {1, 64, 66, 0, kRowInPass | kRowSourceInEsi, run_block_move,
     "[Block move, 64 moves]                "},
    {1, 2, 320, 0, kRowInPass, run_movinv_32bit, "[Moving inversions, 32 bit pattern]   "},
    {1, 40, 120, 0, kRowInPass, run_random_sequence, "[Random number sequence]              "},
    {1, 4, 240, 0, kRowInPass, run_modulo_20, "[Modulo 20, ones & zeros]             "},
    {1, 1, 2, 0, kRowRounds, run_bit_fade, "[Bit fade test, 90 min, 2 patterns]   "},
    {0, 3, 14, 0, 0, run_movinv_ones, "[Moving inversions, 0 & 1, uncached]  "},
    {0, 0, 0, 0, 0, nullptr, nullptr},
};
const int32_t kTestRows = sizeof(tseq) / sizeof(tseq[0]) - 1;

}  // extern "C"

int32_t row_with(uint16_t flags) {
  for (int32_t i = 0; i < kTestRows; i++) {
    if ((tseq[i].flags & flags) == flags) return i;
  }
  return -1;
}

int32_t uncached_row() {
  for (int32_t i = 0; i < kTestRows; i++) {
    if (!tseq[i].cached) return i;
  }
  return -1;
}
