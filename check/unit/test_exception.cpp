// The exception screen for a frame, and the NMI as a parity error.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "config/menu.h"
#include "console/screen_lock.h"
#include "console_fixture.h"
#include "hw/lapic.h"
#include "startup/cpus.h"
#include "startup/trap_frame.h"

namespace {
struct Parity {
  int count;
  uint32_t edi, esi;
} parity;
}  // namespace

extern "C" {
void parity_err(uint32_t edi, uint32_t esi) { parity = {parity.count + 1, edi, esi}; }
MenuOutcome get_config() { return {}; }
}

namespace {

class Exception : public ::testing::Test {
 protected:
  console_test::Console con;
  uint32_t stack[24];
  uint8_t code[10] = {0xe8, 0x01, 0x7f, 0x80, 0xff, 0x00, 0x0f, 0x0b, 0x90, 0xc3};
  TrapFrame f;

  void SetUp() override {
    con.install();
    parity = {};
    for (uint32_t i = 0; i < 24; i++) stack[i] = 0xA0000000 + i;
    f = TrapFrame{(uint32_t)stack, 0x0E0E0E0E, 0x51515151, 0xD1D1D1D1, 0xDDDDDDDD,
                  0xCCCCCCCC,      0xBBBBBBBB, 0xAAAAAAAA, 0,          0x12,
                  (uint32_t)code,  0x10,       0x10046};
    // Marks below the screen and in the rows above the report.
    for (int c = 0; c < 80; c++) fake::text[2 * (80 * 25 + c)] = '#';
    cprint(11, 0, "above");
  }
  // Shows the screen; Escape then leaves its keyboard loop by a reset.
  void show() {
    con.tap(0x01);
    EXPECT_THROW(inter(&f), console_test::Reset);
  }
  std::string hex(uint32_t v) {
    char b[9];
    snprintf(b, sizeof b, "%08x", v);
    return b;
  }
};

TEST_F(Exception, DivideErrorScreen) {
  show();
  EXPECT_EQ(fake::row(11).substr(0, 5), "above");
  EXPECT_EQ(fake::at(12, 0, 30), "Unexpected Interrupt - Halting");
  EXPECT_EQ(fake::at(12, 38, 6), "Stack:");
  EXPECT_EQ(fake::at(14, 0, 15), " Type:   Divide");
  EXPECT_EQ(fake::at(15, 0, 15), "   PC: " + hex((uint32_t)code));
  EXPECT_EQ(fake::at(16, 0, 15), "   CS: 00000010");
  EXPECT_EQ(fake::at(17, 0, 15), "Eflag: 00010046");
  EXPECT_EQ(fake::at(18, 0, 15), " Code: 00000012");
  EXPECT_EQ(fake::at(19, 0, 20), std::string(20, ' '));  // no address line
  const char* regs[] = {"eax: aaaaaaaa", "ebx: bbbbbbbb", "ecx: cccccccc", "edx: dddddddd",
                        "edi: d1d1d1d1", "esi: 51515151", "ebp: 0e0e0e0e"};
  for (int i = 0; i < 7; i++) EXPECT_EQ(fake::at(14 + i, 20, 13), regs[i]);
  EXPECT_EQ(fake::at(21, 20, 13), "esp: " + hex((uint32_t)stack));
  // All 24 words, on rows 13 to 24.
  for (int i = 0; i < 12; i++) {
    std::string line = hex((uint32_t)(stack + i)) + " " + hex(stack[i]) + "  " +
                       hex((uint32_t)(stack + 12 + i)) + " " + hex(stack[12 + i]);
    EXPECT_EQ(fake::at(13 + i, 38, 36), line) << "dump line " << i;
  }
  // Code bytes as two digits each, not sign-extended.
  EXPECT_EQ(fake::at(23, 0, 38), "CS:EIP: e8 01 7f 80 ff 00 0f 0b 90 c3 ");
  EXPECT_EQ(fake::row(25), std::string(80, '#'));
  // The shadow copy shows what the screen shows.
  for (int r = 12; r < 25; r++) EXPECT_EQ(std::string(scrn_buf[r]), fake::row(r)) << r;
}

TEST_F(Exception, PageFaultShowsTheAddress) {
  f.vector = 14;
  fake::cr2 = 0xDEADB000;
  show();
  EXPECT_EQ(fake::at(14, 0, 17), " Type: Page_Fault");
  EXPECT_EQ(fake::at(19, 0, 15), " Addr: deadb000");
}

TEST_F(Exception, NamesAndUnnamedVectors) {
  const struct {
    uint32_t vector;
    const char* shown;
  } cases[] = {{1, "   Debug"},     {6, "  Inv_Op"},  {8, "Double_Fault"},
               {12, "Stack_Fault"}, {13, "Gen_Prot"}, {17, "Alignment"},
               {19, "SIMD FPE"},    {20, "00000014"}, {0x101, "00000101"}};
  for (const auto& c : cases) {
    SetUp();
    f.vector = c.vector;
    show();
    EXPECT_EQ(fake::at(14, 7, strlen(c.shown)), c.shown) << c.vector;
    EXPECT_EQ(fake::at(14, 7 + strlen(c.shown), 1), " ") << c.vector;
  }
}

TEST_F(Exception, KeysStillWorkOnTheScreen) {
  con.tap(0x39);  // Space: scroll lock
  show();
  EXPECT_EQ(slock, 1);
}

TEST_F(Exception, NmiIsAParityErrorAndReturns) {
  f.vector = 2;
  cprint(14, 0, "error line");
  inter(&f);
  EXPECT_EQ(parity.count, 1);
  EXPECT_EQ(parity.edi, 0xD1D1D1D1u);
  EXPECT_EQ(parity.esi, 0x51515151u);
  EXPECT_EQ(fake::at(14, 0, 10), "error line");
  EXPECT_EQ(fake::row(12), std::string(80, ' '));
}

// Processor 1, a thread on its share of the stack pool, takes the screen's
// lock as a print does and stops there for good, as the NMI of a fault on
// another processor leaves it.  The fault's report still comes, and the
// NMI went to processor 1's APIC.
std::atomic<int> other;  // 1: holds the lock; 2: may end

void* hold_the_screen(void*) {
  screen_lock();
  other = 1;
  while (other != 2) usleep(1000);
  return nullptr;
}

TEST_F(Exception, ReportTakesTheScreenFromAProcessorStoppedInAPrint) {
  cpu_table.count = 2;
  cpu_table.stack_size = kApStackPool;
  cpu_table.x2apic = 1;
  cpu_table.apic_id[1] = 5;
  cpu_running[1] = 1;
  other = 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, ap_stacks, kApStackPool);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, hold_the_screen, nullptr), 0);
  while (other != 1) usleep(1000);
  show();
  EXPECT_EQ(fake::at(12, 0, 37), "Unexpected Interrupt - Halting CPU 0 ");
  EXPECT_EQ(fake::at(14, 0, 15), " Type:   Divide");
  EXPECT_EQ(fake::msrs[kMsrX2apicFirst + kLapicIcrLow / 16], (uint64_t)5 << 32 | kIcrNmi);
  other = 2;
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  screen_lock_reset();
  cpu_running[1] = 0;
  cpu_table.count = 1;
  cpu_table.stack_size = 0;
  cpu_table.x2apic = 0;
}

}  // namespace
