// The BadRAM pattern table: merge arithmetic, the greedy merging of
// insertaddress and the "badram=" list.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "console/screen.h"
#include "console/serial.h"
#include "errors/badram.h"
#include "errors/error_state.h"
#include "fakes/fake_hw.h"
#include "state/variables.h"

// Stand-in for the keyboard handler.
static int input_polls;
extern "C" void check_input() { input_polls++; }

// Found by argument lookup, so beside the record.
bool operator==(const BadramPattern& a, const BadramPattern& b) {
  return a.addr == b.addr && a.mask == b.mask;
}

void PrintTo(const BadramPattern& p, std::ostream* os) {
  *os << std::hex << "{0x" << p.addr << ", 0x" << p.mask << "}";
}

namespace {

class Badram : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    clear_screen_buf();
    serial_cons = 0;
    slock = 0;
    memset(&variables, 0, sizeof variables);
    memset(&error_state, 0, sizeof error_state);
    v->err_line = 13;
    input_polls = 0;
  }
};

std::vector<BadramPattern> table() {
  return std::vector<BadramPattern>(error_state.patterns,
                                    error_state.patterns + error_state.patn_count);
}

TEST(BadramArithmetic, MasksAndCosts) {
  EXPECT_EQ(addresses(0xFFFFFFFC), 4u);
  EXPECT_EQ(addresses(0xFFFFDFFC), 8u);
  EXPECT_EQ(addresses(0x80000000), 0x80000000u);
  EXPECT_EQ(addresses(0), 0u);  // 2^32 in 32 bits

  uint32_t adr, mask;
  combine(0x1000, 0xFFFFFFFC, 0x3000, 0xFFFFFFFC, &adr, &mask);
  EXPECT_EQ(adr, 0x1000u);
  EXPECT_EQ(mask, 0xFFFFDFFCu);
  combine(0x1000, 0xFFFFDFFC, 0x0004, 0xFFFFFFFC, &adr, &mask);
  EXPECT_EQ(mask, 0xFFFFCFF8u);
  EXPECT_EQ(adr, 0u);

  EXPECT_EQ(combicost(0x1000, 0xFFFFFFFC, 0x1004, 0xFFFFFFFC), 4u);
  EXPECT_EQ(combicost(0x1000, 0xFFFFFFFC, 0x1000, 0xFFFFFFFC), 0u);
  EXPECT_EQ(combicost(0, 0, 0x1234, 0xFFFFFFFC), 0u);  // covers everything already
  // Growing to all of the 32-bit space: 2^32 - 4 more, right modulo 2^32.
  EXPECT_EQ(combicost(0, 0xFFFFFFFC, 0xFFFFFFFC, 0xFFFFFFFC), 0xFFFFFFFCu);
}

struct MergeCase {
  const char* name;
  std::vector<uint32_t> inserted;
  std::vector<int32_t> returned;
  std::vector<BadramPattern> result;
};

TEST_F(Badram, Merging) {
  // Eight words pairwise two or more bits apart, far from 0x100000.
  std::vector<uint32_t> far;
  for (uint32_t k : {0x03u, 0x05u, 0x06u, 0x09u, 0x0Au, 0x0Cu, 0x0Fu, 0x11u})
    far.push_back(k << 24);
  std::vector<BadramPattern> far_entries;
  for (uint32_t a : far) far_entries.push_back({a, 0xFFFFFFFC});

  MergeCase full{"full table", far, {}, far_entries};
  // 0x100030 and 0x100000 are two bits apart and fill the table.  0x100010
  // is one bit from both: the tie goes to the higher index (0x100000).
  // 0x100020 then joins 0x100030, and that pair is the other half of the
  // first: it merges into the last entry, which moves into its place.  The
  // freed slot takes the next word, and the merged entry covers 0x100030.
  full.inserted.insert(full.inserted.end(),
                       {0x100030, 0x100000, 0x100010, 0x100020, 0x100034, 0x100030});
  full.returned.assign(8, 1);
  full.returned.insert(full.returned.end(), {1, 1, 1, 1, 1, 0});
  full.result.push_back({0x100000, 0xFFFFFFCC});
  full.result.push_back({0x100034, 0xFFFFFFFC});

  const MergeCase cases[] = {
      {"single word", {0x1000, 0x1000}, {1, 0}, {{0x1000, 0xFFFFFFFC}}},
      {"unaligned", {0x1003, 0x1000}, {1, 0}, {{0x1000, 0xFFFFFFFC}}},
      {"neighbour", {0x1000, 0x1004}, {1, 1}, {{0x1000, 0xFFFFFFF8}}},
      {"one bit", {0x1000, 0x3000}, {1, 1}, {{0x1000, 0xFFFFDFFC}}},
      {"two bits", {0x1000, 0x7000}, {1, 1}, {{0x1000, 0xFFFFFFFC}, {0x7000, 0xFFFFFFFC}}},
      {"tie to the higher index",
       {0x0, 0x30, 0x10},
       {1, 1, 1},
       {{0x0, 0xFFFFFFFC}, {0x10, 0xFFFFFFDC}}},
      {"chain", {0x0, 0x4, 0x8, 0xC}, {1, 1, 1, 1}, {{0x0, 0xFFFFFFF0}}},
      {"covered by a merge", {0x0, 0x4, 0x8, 0xC, 0x8}, {1, 1, 1, 1, 0}, {{0x0, 0xFFFFFFF0}}},
      full,
  };
  for (const MergeCase& c : cases) {
    SetUp();
    std::vector<int32_t> returned;
    for (uint32_t a : c.inserted) returned.push_back(insertaddress(a));
    EXPECT_EQ(returned, c.returned) << c.name;
    EXPECT_EQ(table(), c.result) << c.name;
  }
}

TEST_F(Badram, FullTableTakesTheCheapestMerge) {
  // Ten words pairwise far apart; the eleventh lies two bits from the
  // entry 0x0F000000 and further from every other.
  uint32_t words[] = {0x03000000, 0x05000000, 0x06000000, 0x09000000, 0x0A000000,
                      0x0C000000, 0x0F000000, 0x11000000, 0x12000000, 0x14000000};
  for (uint32_t a : words) EXPECT_EQ(insertaddress(a), 1);
  EXPECT_EQ(error_state.patn_count, 10);
  EXPECT_EQ(insertaddress(0x0F000030), 1);
  EXPECT_EQ(error_state.patn_count, 10);
  EXPECT_EQ(error_state.patterns[6].addr, 0x0F000000u);
  EXPECT_EQ(error_state.patterns[6].mask, 0xFFFFFFCCu);
  // Everything merged into one entry covering all: later words cost 0.
  memset(&variables, 0, sizeof variables);
  memset(&error_state, 0, sizeof error_state);
  error_state.patn_count = 10;
  for (BadramPattern& p : error_state.patterns) p = {0x10000000, 0xFFFFFFFC};
  error_state.patterns[9] = {0, 0};
  EXPECT_EQ(insertaddress(0xDEADBEEC), 0);
}

TEST_F(Badram, ListLayout) {
  error_state.patn_count = 4;
  for (int i = 0; i < 4; i++) error_state.patterns[i] = {0x1000u * (i + 1), 0xFFFFFFFC - 0x10u * i};
  printpatn();
  EXPECT_EQ(input_polls, 1);
  EXPECT_EQ(v->err_line, 15);
  EXPECT_EQ(fake::row(14),
            "badram=0x00001000,0xfffffffc,0x00002000,0xffffffec,0x00003000,0xffffffdc,       ");
  EXPECT_EQ(fake::row(15), "       0x00004000,0xffffffcc" + std::string(52, ' '));
  // Six pairs: two full lines, no comma after the last.
  error_state.patn_count = 6;
  error_state.patterns[4] = {0x5000, 0xFFFFFFFC};
  error_state.patterns[5] = {0x6000, 0xFFFFFFFC};
  printpatn();
  EXPECT_EQ(v->err_line, 17);
  EXPECT_EQ(fake::at(17, 51, 22), "0x00006000,0xfffffffc ");
  EXPECT_EQ(fake::at(16, 0, 7), "badram=");
}

TEST_F(Badram, ListScrollsAtTheBottom) {
  v->err_line = 23;
  fake::text[2 * (80 * 23)] = 'X';
  error_state.patn_count = 1;
  error_state.patterns[0] = {0x1000, 0xFFFFFFFC};
  printpatn();
  EXPECT_EQ(v->err_line, 23);
  EXPECT_EQ(fake::at(22, 0, 1), "X");
  EXPECT_EQ(fake::row(23), "badram=0x00001000,0xfffffffc" + std::string(52, ' '));
}

TEST_F(Badram, EmptyListOnlyPollsTheKeyboard) {
  printpatn();
  EXPECT_EQ(input_polls, 1);
  EXPECT_EQ(v->err_line, 13);
  for (int r = 0; r < 25; r++) EXPECT_EQ(fake::row(r), std::string(80, ' '));
}

}  // namespace
