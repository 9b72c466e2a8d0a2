// The position of the running test, the cold reports of the inner loops and
// the plain fill and check of a chunk.
#include "tests/traversal.h"

#include "hw/hw.h"

extern "C" {
uint32_t* p;
}

void fill_chunk(uint32_t a, uint32_t lim, uint32_t pattern) {
  rep_stosl(word_at(a), pattern, (lim - a) / 4);
}

void check_chunk(uint32_t a, uint32_t lim, uint32_t pattern) {
  Word* end = word_at(lim);
  for (Word* w = word_at(a); w < end; w++) {
    uint32_t x = *w;
    if (x != pattern) report_error(w, pattern, x);
  }
}
