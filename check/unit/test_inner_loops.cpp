// The assembly inner loops on their own: every word count from 1 to 9 (the
// odd words and the four-word turns), a changed word in every position, the
// report it gives and the values the loop leaves; descending loops start at
// the first word of a mapping and must not touch the word below it.  The
// store-only loops are stopped by a guard page at every word of their groups
// and blocks, to see the address register the parity handler reads.
#include <sys/mman.h>

#include "check/unit/algorithm_fixture.h"
#include "check/unit/guard_page.h"
#include "algos/inner_loops.h"

namespace {

constexpr uint32_t kBase = 0x30001000;  // the page below stays unmapped
constexpr uint32_t kGood = 0x3C3C3C3C, kNext = 0x96969696, kRot = 0x80000011;

uint32_t rotl(uint32_t x, uint32_t n) { return n % 32 ? x << n % 32 | x >> (32 - n % 32) : x; }
uint32_t rotr(uint32_t x, uint32_t n) { return n % 32 ? x >> n % 32 | x << (32 - n % 32) : x; }
uint32_t addr_of(uint32_t k) { return kBase + 4 * k; }
uint32_t top(uint32_t n) { return addr_of(n - 1); }

struct LoopCase {
  const char* name;
  char kind;                                            // the report a changed word gives
  uint32_t (*before)(uint32_t k, uint32_t n);           // word k of n as the loop expects it
  uint32_t (*run)(uint32_t n);                          // returns the loop's result, if any
  uint32_t (*after)(uint32_t k, uint32_t n, uint32_t);  // word k afterwards, given its old value
  uint32_t (*result)(uint32_t n);
};

uint32_t none(uint32_t) { return 0; }
uint32_t kept(uint32_t, uint32_t, uint32_t old) { return old; }

const LoopCase kCases[] = {
    {"check_words", 'e', [](uint32_t, uint32_t) { return kGood; },
     [](uint32_t n) { return check_words(kBase, addr_of(n), kGood), 0u; }, kept, none},
    {"invert_up", 'e', [](uint32_t, uint32_t) { return kGood; },
     [](uint32_t n) { return invert_up(kBase, addr_of(n), kGood, kNext), 0u; },
     [](uint32_t, uint32_t, uint32_t) { return kNext; }, none},
    {"invert_down", 'e', [](uint32_t, uint32_t) { return kGood; },
     [](uint32_t n) { return invert_down(kBase, top(n), kGood, kNext), 0u; },
     [](uint32_t, uint32_t, uint32_t) { return kNext; }, none},
    {"rotate_up", 'e', [](uint32_t k, uint32_t) { return rotl(kRot, k); },
     [](uint32_t n) { return rotate_up(kBase, addr_of(n), kRot); },
     [](uint32_t k, uint32_t, uint32_t) { return ~rotl(kRot, k); },
     [](uint32_t n) { return rotl(kRot, n); }},
    // The top word holds ~kRot and gets kRot; q turns right going down.
    {"rotate_down", 'e', [](uint32_t k, uint32_t n) { return ~rotr(kRot, n - 1 - k); },
     [](uint32_t n) { return rotate_down(kBase, top(n), kRot); },
     [](uint32_t k, uint32_t n, uint32_t) { return rotr(kRot, n - 1 - k); },
     [](uint32_t n) { return rotr(kRot, n); }},
    {"own_address_check", '2', [](uint32_t k, uint32_t) { return addr_of(k); },
     [](uint32_t n) { return own_address_check(kBase, addr_of(n)), 0u; }, kept, none},
};

class InnerLoops : public AlgorithmTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(InnerLoops, EveryCountAndPosition) {
  const LoopCase& c = GetParam();
  map(kBase, 4096);
  for (uint32_t n = 1; n <= 9; n++) {
    for (uint32_t f = 0; f < n; f++) {
      SCOPED_TRACE(testing::Message() << n << " words, changed word " << f);
      rec::reports.clear();
      for (uint32_t k = 0; k < n; k++) word(addr_of(k)) = c.before(k, n) ^ (k == f ? 0x100 : 0);
      word(addr_of(n)) = 0x5A5A5A5A;
      EXPECT_EQ(c.run(n), c.result(n));
      uint32_t good = c.before(f, n);
      Report want = c.kind == '2' ? Report{'2', addr_of(f), good ^ 0x100, 0, 0}
                                  : Report{'e', addr_of(f), good, good ^ 0x100, 0};
      ASSERT_EQ(rec::reports, std::vector<Report>{want});
      for (uint32_t k = 0; k < n; k++) {
        uint32_t old = c.before(k, n) ^ (k == f ? 0x100 : 0);
        ASSERT_EQ(word(addr_of(k)), c.after(k, n, old)) << "word " << k;
      }
      ASSERT_EQ(word(addr_of(n)), 0x5A5A5A5Au);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, InnerLoops, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The generator's loops against rand_step, flipped and not, over odd counts.
TEST_F(AlgorithmTest, RandomLoopsFollowTheGenerator) {
  map(kBase, 4096);
  for (uint32_t flip : {0u, 0xFFFFFFFFu}) {
    for (uint32_t n : {1u, 5u, 7u}) {
      RandState s = {0x1234, 0x5678, 18000, 30903};
      const RandState seeded = s;
      random_fill(kBase, addr_of(n), &s);
      uint32_t h = seeded.high, l = seeded.low;
      for (uint32_t k = 0; k < n; k++) ASSERT_EQ(word(addr_of(k)), rand_step(h, l));
      EXPECT_EQ(s.high, h);
      EXPECT_EQ(s.low, l);
      for (uint32_t k = 0; k < n; k++) word(addr_of(k)) ^= flip;
      word(addr_of(n - 1)) ^= 4;
      s = seeded;
      rec::reports.clear();
      random_check(kBase, addr_of(n), &s, flip);
      h = seeded.high, l = seeded.low;
      uint32_t last = 0;
      for (uint32_t k = 0; k < n; k++) {
        last = rand_step(h, l) ^ flip;
        ASSERT_EQ(word(addr_of(k)), ~last);
      }
      ASSERT_EQ(rec::reports, std::vector<Report>({{'e', addr_of(n - 1), last, last ^ 4, 0}}));
    }
  }
}

class StoreOnlyLoops : public AlgorithmTest {
 protected:
  static constexpr uint32_t kGuard = kBase + 4096;
  void SetUp() override {
    AlgorithmTest::SetUp();
    map(kBase, 8192);
    mprotect((void*)kGuard, 4096, PROT_NONE);
  }
  // Runs the loop; true when it stopped at the guard page.
  template <class F>
  bool stops(F run) {
    guard::fault = guard::edi = guard::esi = 0;
    if (sigsetjmp(guard::back, 1)) return true;
    run();
    return false;
  }
  guard::Handler handler_;
};

// others_fill skips one word in 20: the first word it stores in the guard
// page is the guard's first word, or the next one when that is skipped.
TEST_F(StoreOnlyLoops, OthersFillNamesTheStoredWordInEdi) {
  for (uint32_t offset : {0u, 7u, 19u}) {
    for (uint32_t k = 0; k < 20; k++) {
      for (uint32_t below = 0; below <= 44; below++) {
        SCOPED_TRACE(testing::Message() << "offset " << offset << ", k " << k << ", " << below
                                        << " words below the guard");
        uint32_t a = kGuard - 4 * below;
        ASSERT_TRUE(stops([&] { others_fill(a, kGuard + 4096, k, offset, 0xA5A5A5A5); }));
        uint32_t want = (k + below) % 20 == offset ? kGuard + 4 : kGuard;
        ASSERT_EQ(guard::fault, want);
        ASSERT_EQ(guard::edi, want);
      }
    }
  }
}

// block_fill stores every word; the block move test's loops keep their
// address in ESI, which the parity handler reads while that test runs.
TEST_F(StoreOnlyLoops, BlockFillNamesTheStoredWordInEsi) {
  for (uint32_t below = 0; below <= 40; below++) {
    SCOPED_TRACE(testing::Message() << below << " words below the guard");
    ASSERT_TRUE(stops([&] { block_fill(kGuard - 4 * below, kGuard + 4096); }));
    ASSERT_EQ(guard::fault, kGuard);
    ASSERT_EQ(guard::esi, kGuard);
  }
}

}  // namespace
