// The modulo-20 test: every 20th word holds a value while all the others are
// rewritten with its complement, and only then are the 20th words read back.
#include "algos/traversal.h"
#include "console/screen.h"
#include "state/variables.h"

namespace {

constexpr uint32_t kModulo = 20;  // words; the inner loops step 80 bytes

// The stride words of every segment from `offset` on: written, or checked.
template <bool check>
bool stride_pass(TestContext& t, uint32_t offset, uint32_t value) {
  for (int32_t i = 0; i < t.segs; i++) {
    Slice s = span_of(t, i);
    uint32_t pos = s.start + 4 * offset;
    auto body = [&](uint32_t, uint32_t lim) {
      pos = check ? loops().stride_check(pos, lim, value) : loops().stride_fill(pos, lim, value);
    };
    if (!ascend_segment(t, s.start, s.end, body)) return false;
  }
  return phase_done(t);
}

}  // namespace

extern "C" {

void modtst(TestContext& t, int32_t offset, int32_t iter, uint32_t pattern, uint32_t complement) {
  if (shows(t)) {
    hprint(kPatternRow, 39, pattern);
    cprint(kPatternRow, 47, "-");
    dprint(kPatternRow, 48, (uint32_t)offset, 2, 1);
  }
  uint32_t off = (uint32_t)offset % kModulo;
  if (!stride_pass<false>(t, off, pattern)) return;
  for (int32_t n = 0; n < iter; n++) {
    for (int32_t i = 0; i < t.segs; i++) {
      uint32_t k = 0;
      auto body = [&](uint32_t a, uint32_t lim) {
        k = loops().others_fill(a, lim, k, off, complement);
      };
      Slice s = span_of(t, i);
      if (!ascend_segment(t, s.start, s.end, body)) return;
    }
    if (!phase_done(t)) return;
  }
  if (!stride_pass<true>(t, off, pattern)) return;
  if (shows(t)) cprint(kPatternRow, 41, "          ");
}
}
