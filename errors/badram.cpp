// Condensing failing addresses into at most ten address/mask patterns, and
// printing them as a "badram=" list in the error area, with a note of the
// failing words above 4 GB that no 32-bit pattern can hold.
#include "errors/badram.h"

#include "console/keyboard.h"
#include "console/screen.h"
#include "errors/error_lock.h"
#include "errors/error_state.h"
#include "state/variables.h"

namespace {

// A fresh entry covers one 32-bit word.
constexpr uint32_t kWordMask = 0xFFFFFFFC;

// Pairs per line: "0x" addr ",0x" mask "," takes 22 columns from column 7.
constexpr int32_t kFirstPairCol = 7;
constexpr int32_t kLastPairCol = 58;
constexpr int32_t kPairWidth = 22;

constexpr uint32_t kFourGbPage = 0x100000;
constexpr uint32_t kPageMask = 0xFFF;
constexpr int32_t kPageShift = 12;

const char kHighNote[] = "Errors above 4 GB, left out of badram=:";
// tools/sievetron-report writes the same words where its list, built the
// same way from the log, is as coarse.
const char kCoarseNote[] = "badram= also covers words that never failed: ten pairs at most";
constexpr int32_t kHighCountCol = 40;
constexpr int32_t kHighCountWidth = 9;

ErrorState& es = error_state;
BadramPattern* patn() { return es.patterns; }

// Entry i merged with adr/mask, cheaper than best; -1 when none is.
int32_t cheapest(uint32_t adr, uint32_t mask, uint32_t best, int32_t skip) {
  int32_t result = -1;
  for (int32_t i = es.patn_count - 1; i >= 0; i--) {
    if (i == skip) continue;
    uint32_t c = combicost(patn()[i].addr, patn()[i].mask, adr, mask);
    if (c < best) {
      best = c;
      result = i;
    }
  }
  return result;
}

void merge_into(int32_t j, uint32_t adr, uint32_t mask) {
  combine(patn()[j].addr, patn()[j].mask, adr, mask, &patn()[j].addr, &patn()[j].mask);
}

void print_pairs() {
  scroll();
  cprint(v->err_line, 0, "badram=");
  int32_t x = kFirstPairCol;
  for (int32_t i = 0; i < es.patn_count; i++) {
    if (x > kLastPairCol) {
      scroll();
      x = kFirstPairCol;
    }
    int32_t row = v->err_line;
    cprint(row, x, "0x");
    hprint(row, x + 2, patn()[i].addr);
    cprint(row, x + 10, ",0x");
    hprint(row, x + 13, patn()[i].mask);
    if (i != es.patn_count - 1) cprint(row, x + 21, ",");
    x += kPairWidth;
  }
}

void new_high_note() {
  scroll();
  cprint(v->err_line, 0, kHighNote);
  dprint(v->err_line, kHighCountCol, (uint32_t)high_errs, kHighCountWidth, 1);
  high_note_current = 1;
  es.line_open = 0;
}

}  // namespace

extern "C" {
int32_t high_errs;
int32_t high_note_current;
}

void combine(uint32_t adr1, uint32_t mask1, uint32_t adr2, uint32_t mask2, uint32_t* adr,
             uint32_t* mask) {
  // Keep a bit only where both patterns care about it and agree on it.
  *mask = mask1 & mask2 & ~(adr1 ^ adr2);
  *adr = (adr1 | adr2) & *mask;
}

uint32_t addresses(uint32_t mask) {
  uint32_t n = 1;
  for (int32_t bit = 0; bit < 32; bit++) {
    if (!(mask & (1u << bit))) n *= 2;
  }
  return n;
}

// Unsigned on purpose: an all-covering result counts 2^32 = 0 addresses, and
// the difference is still right modulo 2^32.
uint32_t combicost(uint32_t adr1, uint32_t mask1, uint32_t adr2, uint32_t mask2) {
  uint32_t adr, mask;
  combine(adr1, mask1, adr2, mask2, &adr, &mask);
  return addresses(mask) - addresses(mask1);
}

int32_t cheapindex(uint32_t adr, uint32_t mask, uint32_t mincost) {
  return cheapest(adr, mask, mincost, -1);
}

int32_t relocateidx(int32_t idx) {
  const BadramPattern& e = patn()[idx];
  return cheapest(e.addr, e.mask, addresses(e.mask) + 1, idx);
}

void relocateiffree(int32_t idx) {
  for (;;) {
    int32_t j = relocateidx(idx);
    if (j < 0) return;
    merge_into(j, patn()[idx].addr, patn()[idx].mask);
    // Keep the table dense: the last entry fills the hole.
    es.patn_count--;
    if (idx < es.patn_count) {
      patn()[idx] = patn()[es.patn_count];
      if (j == es.patn_count) j = idx;
    }
    idx = j;
  }
}

int32_t insertaddress(uint32_t adr) {
  adr &= kWordMask;
  if (cheapindex(adr, kWordMask, 1) >= 0) return 0;
  if (es.patn_count < kMaxPatterns) {
    int32_t i = es.patn_count++;
    patn()[i] = {adr, kWordMask};
    relocateiffree(i);
    return 1;
  }
  // A full table never refuses an address; every merge costs less than 2^32.
  int32_t i = cheapindex(adr, kWordMask, 0xFFFFFFFF);
  if (i < 0) return 0;
  // More than the word's own four addresses: the entry now also covers
  // words that never failed.  (Every other merge covers exactly the words
  // of the two entries it joins while the table holds only failed words.)
  if (combicost(patn()[i].addr, patn()[i].mask, adr, kWordMask) > addresses(kWordMask)) {
    es.patn_coarse = 1;
  }
  merge_into(i, adr, kWordMask);
  relocateiffree(i);
  return 1;
}

int32_t insert_physical(uint32_t page, uint32_t offset) {
  if (page >= kFourGbPage) {
    high_errs++;
    return -1;
  }
  return insertaddress(page << kPageShift | (offset & kPageMask));
}

void show_high_errs() {
  ErrorHold hold;
  if (!high_note_current) {
    new_high_note();
    return;
  }
  dprint(v->err_line, kHighCountCol, (uint32_t)high_errs, kHighCountWidth, 1);
}

void printpatn() {
  check_input();
  print_patterns();
}

void print_patterns() {
  ErrorHold hold;
  if (es.patn_count == 0 && high_errs == 0) return;
  high_note_current = 0;
  if (es.patn_count > 0) print_pairs();
  if (es.patn_coarse) {
    scroll();
    cprint(v->err_line, 0, kCoarseNote);
  }
  if (high_errs > 0) new_high_note();
  // These lines show no single mismatch: a repeat must not count on them.
  es.line_open = 0;
}
