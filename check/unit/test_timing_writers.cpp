// The chipset timing writers against register values: the word each leaves
// in the controller and how many writes it made to get there.
#include <gtest/gtest.h>

#include "chipset/timing.h"
#include "config/menu.h"
#include "paging/pagetables.h"
#include "paging/windows.h"
#include "state/variables.h"
#include "timing_fixture.h"

using timing_test::ConfWrite;
using timing_test::pci;
using timing_test::RegWindow;

namespace {
struct Restarted {};
}  // namespace

extern "C" {
void restart() { throw Restarted(); }
// The run-time key handler's menu, reached by no writer.
MenuOutcome get_config() { return {}; }
}

namespace {

struct Args {
  int32_t cas, rcd, rp, ras;
};

class Writers : public ::testing::Test {
 protected:
  RegWindow window;
  void SetUp() override {
    fake::reset();
    pci = {};
    v->has_pae = 0;
    paged_window = 1;
  }
  void TearDown() override { window.unmap(); }

  // Runs a writer of a memory-mapped timing word at `offset` in the window.
  void run_mapped(TimingWriter w, Args a, uint32_t offset, uint32_t before) {
    window.disarm();
    window.word(offset) = before;
    window.arm();
    w(a.cas, a.rcd, a.rp, a.ras);
    window.disarm();
  }
};

TEST_F(Writers, I875) {
  const struct {
    Args args;
    uint32_t before, after;
  } cases[] = {
      {{0, 0, 0, 7}, 0x00000000, 0x00000180},  // only tRAS, bits 9..7, to 3
      {{0, 0, 0, 7}, 0xFFFFFFFF, 0xFFFFFDFF},
      {{0, 6, 0, 0}, 0x12345678, 0x12345678},  // tRCD 6 is no code
      {{0, 0, 0, 0}, 0xA5A5A5A5, 0xA5A5A5A5},  // written back all the same
      {{2, 3, 4, 10}, 0xFFFFFFFF, 0xFFFFFC34},
      {{1, 2, 2, 5}, 0x00000000, 0x0000028A},
      {{3, 5, 5, 8}, 0xFFFFFFFF, 0xFFFFFD50},
      {{4, 1, 6, 11}, 0x0000FFFF, 0x0000FFFF},  // all just outside their ranges
      {{-1, -1, -1, 4}, 0x0000FFFF, 0x0000FFFF},
  };
  window.map(timing_test::kI875Bar);
  pci.set(6, 0, 0x10, 4, timing_test::kI875Bar);
  for (const auto& c : cases) {
    run_mapped(change_timing_i875, c.args, 0x60, c.before);
    ASSERT_EQ(window.stores.size(), 1u) << c.args.ras;
    EXPECT_EQ(window.stores[0].addr, timing_test::kI875Bar + 0x60);
    EXPECT_EQ(window.stores[0].value, c.after)
        << c.args.cas << " " << c.args.rcd << " " << c.args.rp << " " << c.args.ras;
  }
  EXPECT_TRUE(pci.writes.empty());
}

TEST_F(Writers, I875WindowBase) {
  window.map(timing_test::kI875Bar);
  const struct {
    uint32_t bar;
    bool present;  // device 0:6.0 answers at all
    size_t stores;
  } cases[] = {
      {timing_test::kI875Bar, true, 1},
      {timing_test::kI875Bar | 0x8, true, 1},  // prefetchable flag: same window
      {0, true, 0},                            // never programmed
      {0xFFFFFFFF, true, 0},                   // device hidden: no window
      {0, false, 0},
  };
  for (const auto& c : cases) {
    pci = {};
    if (c.present) pci.set(6, 0, 0x10, 4, c.bar);
    run_mapped(change_timing_i875, {0, 0, 0, 7}, 0x60, 0);
    ASSERT_EQ(window.stores.size(), c.stores) << std::hex << c.bar;
    if (c.stores) EXPECT_EQ(window.stores[0].addr, timing_test::kI875Bar + 0x60);
  }
}

TEST_F(Writers, I925Family) {
  const struct {
    int32_t row;  // of the timing table: 4 i915, 5 i925X, 6 i945
    Args args;
    uint32_t before, after;
  } cases[] = {
      {6, {0, 0, 0, 15}, 0x00000000, 0x00780000},  // i945: bits 23..19
      {6, {0, 0, 0, 15}, 0xFFFFFFFF, 0xFF7FFFFF},
      {4, {0, 0, 0, 15}, 0x00000000, 0x00F00000},  // i915: bits 23..20
      {4, {0, 0, 0, 15}, 0xFFFFFFFF, 0xFFFFFFFF},
      {5, {0, 0, 0, 4}, 0xFFFFFFFF, 0xFF4FFFFF},
      {6, {0, 0, 0, 3}, 0x12345678, 0x12345678},
      {4, {0, 0, 0, 16}, 0x12345678, 0x12345678},
      {4, {0, 5, 0, 0}, 0x00000000, 0x00000030},  // tRCD - 2 in bits 6..4
      {4, {0, 0, 2, 0}, 0xFFFFFFFF, 0xFFFFFFF8},  // tRP - 2 in bits 2..0
      {5, {0, 6, 1, 0}, 0xFFFFFFFF, 0xFFFFFFFF},
      {5, {1, 0, 0, 0}, 0x00000000, 0x00000100},  // CAS options 1, 2, 3: codes 1, 2, 0
      {5, {2, 0, 0, 0}, 0x00000000, 0x00000200},
      {6, {3, 0, 0, 0}, 0xFFFFFFFF, 0xFFFFFCFF},
      {6, {4, 0, 0, 0}, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  window.map(timing_test::kMchBar);
  // Register 0x44 keeps the window's enable bit below the base.
  pci.set(0, 0, 0x44, 4, timing_test::kMchBar | 1);
  for (const auto& c : cases) {
    memctr = c.row;
    run_mapped(change_timing_i925, c.args, 0x114, c.before);
    ASSERT_EQ(window.stores.size(), 1u);
    EXPECT_EQ(window.stores[0].addr, timing_test::kMchBar + 0x114);
    EXPECT_EQ(window.stores[0].value, c.after)
        << c.row << " " << c.args.cas << " " << c.args.rcd << " " << c.args.rp << " " << c.args.ras;
  }
}

TEST_F(Writers, I925WithoutWindowWritesNothing) {
  window.map(timing_test::kMchBar);
  memctr = 4;
  for (uint32_t reg44 : {0x00000000u, 0x00003FFFu, 0xFFFFFFFFu}) {
    pci.set(0, 0, 0x44, 4, reg44);
    run_mapped(change_timing_i925, {1, 2, 2, 8}, 0x114, 0);
    EXPECT_TRUE(window.stores.empty()) << std::hex << reg44;
  }
  pci.dead = true;
  run_mapped(change_timing_i925, {1, 2, 2, 8}, 0x114, 0);
  EXPECT_TRUE(window.stores.empty());
}

// With a slice of memory above 4 GB mapped where the window lies, the store
// must still reach the controller, and the test's slice comes back.
TEST_F(Writers, WindowReachedWhileHighMemoryIsMapped) {
  window.map(timing_test::kMchBar);
  pci.set(0, 0, 0x44, 4, timing_test::kMchBar);
  memctr = 4;
  v->has_pae = 1;
  paged_window = 3;
  fake::cr0 = kCr0Pe | kCr0Pg;
  fake::cr4 = kCr4Pae;
  run_mapped(change_timing_i925, {0, 0, 0, 15}, 0x114, 0);
  ASSERT_EQ(window.stores.size(), 1u);
  EXPECT_FALSE(window.stores[0].paging);
  EXPECT_EQ(paged_window, 3u);
  EXPECT_TRUE(fake::cr0 & kCr0Pg);
  EXPECT_EQ(fake::cr3, (uint32_t)pdp);
}

TEST_F(Writers, NForce2) {
  const struct {
    Args args;
    uint32_t a0_before, r90_before, a0_after, r90_after;
  } cases[] = {
      {{0, 0, 0, 3}, 0x11111111, 0x22222222, 0x11111111, 0x22222222},  // tRAS 3: no code
      {{1, 6, 2, 14}, 0, 0, 0x00000060, 0x20670000},
      {{2, 0, 0, 0}, 0xFFFFFFFF, 0, 0xFFFFFFAF, 0},
      {{3, 0, 0, 4}, 0, 0xFFFFFFFF, 0x00000030, 0xFFFA7FFF},
      {{0, 2, 0, 0}, 0, 0xFFFFFFFF, 0, 0xFFAFFFFF},  // bit 23 stays
      {{0, 0, 3, 0}, 0, 0xFFFFFFFF, 0, 0xBFFFFFFF},  // bit 31 stays
      {{4, 7, 1, 15}, 0x5A5A5A5A, 0xA5A5A5A5, 0x5A5A5A5A, 0xA5A5A5A5},
  };
  for (const auto& c : cases) {
    pci = {};
    pci.set(0, 1, 0xA0, 4, c.a0_before);
    pci.set(0, 1, 0x90, 4, c.r90_before);
    change_timing_nf2(c.args.cas, c.args.rcd, c.args.rp, c.args.ras);
    std::vector<ConfWrite> expected = {{0, 1, 0xA0, c.a0_after}, {0, 1, 0x90, c.r90_after}};
    EXPECT_EQ(pci.writes, expected)
        << c.args.cas << " " << c.args.rcd << " " << c.args.rp << " " << c.args.ras;
  }
}

TEST_F(Writers, Amd64Timing) {
  const struct {
    Args args;
    uint32_t before, after;
  } cases[] = {
      {{0, 1, 6, 5}, 0x00000000, 0x06501000}, {{0, 6, 1, 14}, 0xFFFFFFFF, 0xF9EFEFFF},
      {{2, 0, 0, 0}, 0x12345678, 0x12345678},  // no CAS on this controller
      {{0, 7, 0, 4}, 0x12345678, 0x12345678}, {{0, 0, 7, 15}, 0x12345678, 0x12345678},
  };
  for (const auto& c : cases) {
    pci = {};
    pci.set(0x18, 2, 0x88, 4, c.before);
    change_timing_amd64(c.args.cas, c.args.rcd, c.args.rp, c.args.ras);
    std::vector<ConfWrite> expected = {{0x18, 2, 0x88, c.after}};
    EXPECT_EQ(pci.writes, expected) << c.args.rcd << " " << c.args.rp << " " << c.args.ras;
  }
}

TEST_F(Writers, Amd64Tweak) {
  const struct {
    int32_t rdwr, wrrd, refresh, cmdrate, trc, trrd, bypass, twr;
    uint32_t before[3], after[3];  // registers 0x88, 0x8C, 0x90
  } cases[] = {
      // Only the bypass count: the other two go back unchanged.
      {0, 0, 0, 0, 0, 0, 16, 0, {0x12345678, 0x9ABCDEF0, 0}, {0x12345678, 0x9ABCDEF0, 0xC000}},
      {6, 2, 3, 2, 20, 4, 2, 3, {0, 0, 0}, {0x100400D0, 0x00001051, 0x10000000}},
      {1, 1, 1, 1, 7, 2, 2, 2, {~0u, ~0u, ~0u}, {0xEFFAFF0F, 0xFFFFE78E, 0xEFFF3FFF}},
      {0, 0, 0, 0, 0, 0, 4, 0, {0, 0, ~0u}, {0, 0, 0xFFFF7FFF}},
      {0, 0, 0, 0, 0, 0, 8, 0, {0, 0, 0}, {0, 0, 0x8000}},
      {7, 3, 4, 3, 21, 5, 32, 4, {1, 2, 3}, {1, 2, 3}},
      {0, 0, 0, 0, 6, 1, 3, 1, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    pci = {};
    for (int i = 0; i < 3; i++) pci.set(0x18, 2, 0x88 + 4 * i, 4, c.before[i]);
    // The caller restarts the tester on the new parameters.
    EXPECT_TRUE(amd64_tweak(c.rdwr, c.wrrd, c.refresh, c.cmdrate, c.trc, c.trrd, c.bypass, c.twr));
    std::vector<ConfWrite> expected = {
        {0x18, 2, 0x88, c.after[0]}, {0x18, 2, 0x8C, c.after[1]}, {0x18, 2, 0x90, c.after[2]}};
    EXPECT_EQ(pci.writes, expected) << c.rdwr << " " << c.bypass;
  }
}

// A register that cannot be read is not written back with a stale value.
TEST_F(Writers, FailedReadsWriteNothing) {
  pci.dead = true;
  change_timing_nf2(1, 2, 2, 5);
  change_timing_amd64(0, 2, 2, 5);
  EXPECT_TRUE(amd64_tweak(2, 1, 1, 1, 7, 2, 2, 2));
  change_timing_i875(1, 2, 2, 5);
  EXPECT_TRUE(pci.writes.empty());
}

}  // namespace
