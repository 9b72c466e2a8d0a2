// The machine-check banks: which bank errors are the memory's and where they
// lie, the poll that reads and clears them, their ECC lines, and the
// exception screen of an uncorrected one.
#include <gtest/gtest.h>

#include "chipset/mca.h"
#include "config/menu.h"
#include "console_fixture.h"
#include "errors/error.h"
#include "errors/error_state.h"
#include "hw/hw.h"
#include "startup/cpu_id.h"
#include "startup/trap_frame.h"
#include "state/variables.h"

extern "C" {
// No case here opens the menu, so an empty outcome is enough and the real menu stays out of this
// test.
MenuOutcome get_config() { return {}; }
}

namespace {

// Flag bits of a bank's status register: valid, uncorrected, enabled, MISC valid and ADDR valid.
// All but kMiscV set together give the leading digits b4 that the exception screen cases expect.
constexpr uint64_t kVal = 1ull << 63, kUc = 1ull << 61, kEn = 1ull << 60, kMiscV = 1ull << 59,
                   kAddrV = 1ull << 58;
// The corrected-error count starts at bit 38 of the status, so this reads back as a count of 3.
constexpr uint64_t kCount3 = 3ull << 38;
constexpr uint64_t kMemRead = 0x009F;    // memory controller, read, channel unknown
constexpr uint64_t kCacheRead = 0x0136;  // cache hierarchy, data read, level 2
constexpr uint32_t kBank0 = 0x400;

// Each bank owns four consecutive registers, with the status second and the address third: bank 1
// has its status at 0x405 and its address at 0x406.
uint32_t status_msr(int bank) { return kBank0 + 4 * bank + 1; }

// Every row goes through decode_mca as bank 5. The unit is checked for refused rows too, because
// mca_unit looks at the error code even when the valid bit is clear.
TEST(McaDecode, MemoryAndCacheErrorsOnly) {
  const struct {
    const char* what;
    uint64_t status, addr, misc;
    bool taken;
    McaUnit unit;
    // Expected value of placed, not of the event's own has_addr, which follows ADDRV alone. They
    // part at 0x100000000000: the register is valid, but the page would be 0x100000000, one more
    // than 32 bits hold.
    bool has_addr;
    // The address split at 4 KB: 0x12345678 gives page 0x12345 and offset 0x678. When MISC is
    // valid, its low six bits name the lowest address bit that counts: 0x86 gives 6, which trims
    // the offset to 0x640, and 0x0C gives 12, which leaves 0.
    uint32_t page, offset;
    int32_t corrected;
    uint32_t count;
  } cases[] = {
      {"memory, corrected, address", kVal | kEn | kAddrV | kCount3 | kMemRead, 0x12345678, 0, true,
       McaUnit::kMemory, true, 0x12345, 0x678, 1, 3},
      {"filter bit set", kVal | kAddrV | 0x109F, 0x1000, 0, true, McaUnit::kMemory, true, 1, 0, 1,
       0},
      {"MISC granularity: 64 bytes", kVal | kAddrV | kMiscV | kMemRead, 0x12345678, 0x86, true,
       McaUnit::kMemory, true, 0x12345, 0x640, 1, 0},
      {"MISC granularity: a page", kVal | kAddrV | kMiscV | kMemRead, 0x12345678, 0x0C, true,
       McaUnit::kMemory, true, 0x12345, 0, 1, 0},
      {"MISC not valid: no granularity", kVal | kAddrV | kMemRead, 0x12345678, 0x0C, true,
       McaUnit::kMemory, true, 0x12345, 0x678, 1, 0},
      {"no ADDRV: the address register is not read", kVal | kMemRead, 0x12345678, 0, true,
       McaUnit::kMemory, false, 0, 0, 1, 0},
      {"uncorrected", kVal | kUc | kAddrV | kMemRead, 0x40000000, 0, true, McaUnit::kMemory, true,
       0x40000, 0, 0, 0},
      {"above 64 GB", kVal | kAddrV | kMemRead, 0x1040000010ull, 0, true, McaUnit::kMemory, true,
       0x1040000, 0x10, 1, 0},
      {"bits above 52 are not the address", kVal | kAddrV | kMemRead, 0xFFF0000012345000ull, 0,
       true, McaUnit::kMemory, true, 0x12345, 0, 1, 0},
      {"beyond 16 TB: no page to name", kVal | kAddrV | kMemRead, 0x100000000000ull, 0, true,
       McaUnit::kMemory, false, 0, 0, 1, 0},
      {"cache", kVal | kAddrV | kCacheRead, 0x2000, 0, true, McaUnit::kCache, true, 2, 0, 1, 0},
      {"not valid", kAddrV | kMemRead, 0x2000, 0, false, McaUnit::kMemory, false, 0, 0, 0, 0},
      {"TLB", kVal | kAddrV | 0x0014, 0x2000, 0, false, McaUnit::kOther, false, 0, 0, 0, 0},
      {"bus", kVal | kAddrV | 0x0E0F, 0x2000, 0, false, McaUnit::kOther, false, 0, 0, 0, 0},
      {"internal", kVal | 0x0400, 0, 0, false, McaUnit::kOther, false, 0, 0, 0, 0},
      {"memory code with high bits", kVal | kAddrV | 0x209F, 0x2000, 0, false, McaUnit::kOther,
       false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    McaEvent e = {};
    // A bank number no caller passes, so a write to this field by a refused decode would show.
    e.bank = -7;
    ASSERT_EQ(decode_mca(5, c.status, c.addr, c.misc, &e), c.taken) << c.what;
    EXPECT_EQ(mca_unit(c.status), c.unit) << c.what;
    if (!c.taken) {
      EXPECT_EQ(e.bank, -7) << c.what << ": out untouched";
      continue;
    }
    EXPECT_EQ(e.bank, 5) << c.what;
    EXPECT_EQ(e.ecc.channel, 5) << c.what;
    EXPECT_EQ(e.placed, c.has_addr) << c.what;
    EXPECT_EQ(e.has_addr, (c.status & kAddrV) != 0) << c.what;
    EXPECT_EQ(e.ecc.page, c.page) << c.what;
    EXPECT_EQ(e.ecc.offset, c.offset) << c.what;
    EXPECT_EQ(e.ecc.corrected, c.corrected) << c.what;
    // The corrected count travels in the syndrome field; a status without one gives 0.
    EXPECT_EQ(e.ecc.syndrome, c.count) << c.what;
  }
}

// Gives each case a processor with three banks and polling chosen from its features. cpu_id has to
// be filled in before choose_mca_polling, whose answer depends on it.
class Banks : public ::testing::Test {
 protected:
  console_test::Console con;
  void SetUp() override {
    con.install();
    cpu_id = CpuId{};
    cpu_id.max_leaf = 1;
    cpu_id.features = kCpuidMce | kCpuidMca;
    fake::msrs[kMsrMcgCap] = 0x103;  // three banks and a global control
    choose_mca_polling(-1);
  }
  // cpu_id and the polling choice are globals that outlive a case, so both are put back.
  void TearDown() override {
    cpu_id = CpuId{};
    choose_mca_polling(0);
  }
};

// One poll reads the memory's errors of every bank, clears only those, and
// leaves an error of another unit where the processor put it.
TEST_F(Banks, PollReadsAndClearsMemoryErrors) {
  fake::msrs[status_msr(0)] = kVal | 0x0E0F;  // a bus error
  fake::msrs[status_msr(1)] = kVal | kAddrV | kCount3 | kMemRead;
  fake::msrs[kBank0 + 4 + 2] = 0x345678;
  fake::msrs[status_msr(2)] = kVal | kCacheRead;
  // With three banks the last is number 2; if this one were polled too, the count below would be
  // 3.
  fake::msrs[status_msr(3)] = kVal | kMemRead;  // beyond the count: not a bank
  // Room for more than the two expected events, so the count is not merely the array's limit.
  McaEvent out[4];
  ASSERT_EQ(poll_mca(out, 4), 2);
  EXPECT_EQ(out[0].bank, 1);
  EXPECT_EQ(out[0].ecc.page, 0x345u);
  EXPECT_EQ(out[0].ecc.syndrome, 3u);
  EXPECT_EQ(out[1].bank, 2);
  EXPECT_FALSE(out[1].placed);
  EXPECT_EQ(fake::msrs[status_msr(0)], kVal | 0x0E0F);
  EXPECT_EQ(fake::msrs[status_msr(1)], 0u);
  EXPECT_EQ(fake::msrs[status_msr(2)], 0u);
  // The first poll cleared what it reported, so the same errors are not counted twice.
  EXPECT_EQ(poll_mca(out, 4), 0);
  EXPECT_TRUE(fake::cr4 & kCr4Mce);  // the exception on
}

TEST_F(Banks, PollingFollowsTheSettingAndTheProcessor) {
  fake::msrs[status_msr(1)] = kVal | kMemRead;
  McaEvent out[2];
  EXPECT_FALSE(choose_mca_polling(0));
  EXPECT_EQ(poll_mca(out, 2), 0);
  EXPECT_TRUE(fake::cr4 & kCr4Mce);  // on even while the banks are not polled
  // The error is still in its bank, which is what lets the forced poll below find it.
  EXPECT_NE(fake::msrs[status_msr(1)], 0u);
  EXPECT_TRUE(choose_mca_polling(1));
  EXPECT_EQ(poll_mca(out, 1), 1);
  // No MCA (or no CPUID): never polled, the exception left alone.
  cpu_id.features = kCpuidMce;
  // Earlier calls turned the exception bit on; from zero, the check below shows that this choice
  // does not set it.
  fake::cr4 = 0;
  EXPECT_FALSE(choose_mca_polling(-1));
  fake::msrs[status_msr(1)] = kVal | kMemRead;
  EXPECT_EQ(poll_mca(out, 2), 0);
  EXPECT_EQ(fake::cr4, 0u);
  cpu_id.features = kCpuidMce | kCpuidMca;
  // The features are whole again, so only the leaf count can make the choice fail here.
  cpu_id.max_leaf = 0xFFFFFFFF;
  EXPECT_FALSE(choose_mca_polling(-1));
}

// The lines on the screen: the banks' source, the bank as the channel, the
// count, and no address where the bank gave none.
TEST_F(Banks, LinesNameTheBanks) {
  *v = Variables{};
  error_state = ErrorState{};
  v->err_line = 13;  // the line before the error area
  fake::msrs[status_msr(1)] = kVal | kAddrV | kCount3 | kMemRead;
  // 0x180000 is 1.5 MB, the size shown beside the address; the remaining 0x678 is the offset in
  // the page.
  fake::msrs[kBank0 + 4 + 2] = 0x180678;
  fake::msrs[status_msr(2)] = kVal | (1ull << 38) | kMemRead;
  poll_errors();
  // Bank errors have a count of their own and leave the count of failed words at 0.
  EXPECT_EQ(error_state.ecc_err_count, 2);
  EXPECT_EQ(error_state.err_count, 0);
  EXPECT_EQ(fake::at(14, 11, 23), "00000180678 -     1.5MB");
  EXPECT_EQ(fake::at(14, 36, 9), "corrected");
  EXPECT_EQ(fake::at(14, 60, 16), "0003    MCA    1");
  EXPECT_EQ(fake::at(15, 11, 23), "   (no address)        ");
  EXPECT_EQ(fake::at(15, 60, 16), "0001    MCA    2");
}

TEST_F(Banks, MachineCheckScreenNamesTheBank) {
  const struct {
    uint64_t status, addr;
    const char* bank_row;
    const char* addr_row;
  } cases[] = {
      {kVal | kUc | kEn | kAddrV | kMemRead, 0x1040000040ull, "Bank  2 Status b40000000000009f",
       " Addr: 001040000040 "},
      {kVal | kUc | kEn | kAddrV | kMemRead, 0xFFFFFFFFFF000ull, "Bank  2 Status b40000000000009f",
       " Addr: ffffffffff000"},
      {kVal | kUc | kEn | kMemRead, 0, "Bank  2 Status b00000000000009f", " Addr: none         "},
      {kVal | kUc | 0x0E0F, 0, "Bank  2 Status a000000000000e0f", " Addr: none         "},
      {0, 0, "No bank holds the error", "                    "},
  };
  for (const auto& c : cases) {
    // Installs the console and the banks afresh for each row, so nothing from the previous screen
    // or its registers is left.
    SetUp();
    fake::msrs[status_msr(2)] = c.status;
    fake::msrs[kBank0 + 8 + 2] = c.addr;
    uint32_t stack[24] = {};
    TrapFrame f = {};
    // The stack and instruction pointers aim at a real array, so reads through them stay in the
    // test's own memory. The casts need 32-bit addresses.
    f.stack = (uint32_t)stack;
    f.vector = 18;
    f.eip = (uint32_t)stack;
    // The Escape must be queued before the call: its reset, thrown as an exception, is how the
    // test gets back out of inter.
    con.tap(0x01);
    EXPECT_THROW(inter(&f), console_test::Reset);
    EXPECT_EQ(fake::at(14, 0, 15), " Type:  Mch_Chk");
    // Only the start of the row is compared, up to the length of the expected text.
    EXPECT_EQ(fake::at(13, 0, 31).substr(0, strlen(c.bank_row)), c.bank_row);
    // All 20 columns are compared, so a leftover digit would show: 12 digits leave one blank, and
    // the 13-digit address fills the last column.
    EXPECT_EQ(fake::at(19, 0, 20), c.addr_row);
  }
}

}  // namespace
