// Controller lookup, the ECC polling choice and the error poll, against a
// configuration space fake: what the decoders leave in mem_ctrl and return.
#include <gtest/gtest.h>

#include "errors/error.h"
#include "fakes/chipset_world.h"

namespace {

constexpr uint32_t kIntel = 0x8086;

class Controller : public ::testing::Test {
 protected:
  void SetUp() override { machine(kIntel, 0x1237); }
};

TEST_F(Controller, TableRowsAndLookup) {
  // Row 0 is never matched, not even by a host bridge reading 0:0.
  EXPECT_STREQ(chipset_table[0].name, "");
  struct Case {
    uint32_t vendor, device;
    int32_t index;
    const char* name;
  } cases[] = {
      {0x1022, 0x7006, 1, "AMD 751"},
      {0x8086, 0x1237, 60, "Intel i440fx"},
      {0x8086, 0x2540, 78, "Intel E7500"},
      {0x8086, 0x2770, 91, "Intel i945P/G"},
      {0x8086, 0x3580, 86, "Intel "},
      {0x8086, 0x29C0, 0, ""},
      {0x1039, 0x7006, 0, ""},
      {0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    machine(c.vendor, c.device);
    identify_controller();
    EXPECT_EQ(mem_ctrl.index, c.index) << std::hex << c.device;
    EXPECT_STREQ(chipset_table[mem_ctrl.index].name, c.name);
  }
  // The same identifiers twice ("AMD 8000", "Intel i810") are distinct devices.
  EXPECT_EQ(row_of(0x1022, 0x1100), 4);
  EXPECT_EQ(row_of(0x1022, 0x7454), 5);
  // The decoders write nothing on the screen.
  for (int r = 0; r < 25; r++) EXPECT_EQ(rtrim(fake::row(r)), "") << r;
}

TEST_F(Controller, NoConfigurationAccess) {
  fake::pci.mech = 0;
  pci_mech = 0;
  mem_ctrl = MemCtrl{5, 1, 0x16, 0x16};
  identify_controller();
  EXPECT_EQ(mem_ctrl.index, 0);
  EXPECT_EQ(mem_ctrl.ecc_cap, 0);
  EXPECT_EQ(mem_ctrl.ecc_mode, 0);
  EXPECT_EQ(choose_ecc_polling(1), 0);
  EXPECT_EQ(poll_ecc().count, 0);
}

TEST_F(Controller, PollingChoice) {
  struct Case {
    uint32_t device;
    int32_t mode, setting, poll_on;
  } cases[] = {
      {0x2531, 0x06, -1, 1},                         // i860: on by default
      {0x2531, 0x06, 0, 0},  {0x1A30, 0x06, -1, 0},  // i845: off by default
      {0x1A30, 0x06, 7, 1},  {0x2578, 0x00, 1, 0},   // no detection: cannot go on
      {0x2578, 0x01, 1, 0},  {0x2540, 0x0E, -1, 1},
  };
  for (const Case& c : cases) {
    machine(kIntel, c.device);
    mem_ctrl = MemCtrl{row_of(kIntel, c.device), 1 - c.poll_on, 0x06, c.mode};
    EXPECT_EQ(choose_ecc_polling(c.setting), c.poll_on) << std::hex << c.device << " " << c.setting;
    EXPECT_EQ(mem_ctrl.poll_on, c.poll_on);
  }
}

TEST_F(Controller, PollOnlyWhilePollingIsOn) {
  machine(kIntel, 0x2578, {{0, 0, 0xC8, 2, 0x0001}, {0, 0, 0x58, 4, 0x00042000}});
  mem_ctrl = MemCtrl{84, 0, 0x06, 0x06};
  poll_errors();
  EXPECT_TRUE(fake::log.empty());
  EXPECT_TRUE(ecc_events.empty());
  mem_ctrl.poll_on = 1;
  poll_errors();
  EXPECT_EQ(ecc_events.size(), 1u);
  // A row without a poll routine reports nothing even when forced on.
  machine(kIntel, 0x2570, {{0, 0, 0xC8, 2, 0x0001}});
  mem_ctrl = MemCtrl{83, 0, 0x06, 0x06};
  set_ecc_polling(1);
  EXPECT_EQ(ecc_column(), " ON");
  poll_errors();
  EXPECT_TRUE(ecc_events.empty());
  EXPECT_TRUE(fake::pci.writes.empty());
}

// Every event of one poll reaches the error display, in the log's order.
TEST_F(Controller, PollReportsEveryEvent) {
  machine(0x1022, 0x7006,
          {{0, 0, 0x58, 2, 0x023F}, {0, 0, 0x40, 2, 0x0080}, {0, 0, 0x4A, 2, 0xFF80}});
  mem_ctrl = MemCtrl{1, 1, 0x06, 0x06};
  poll_errors();
  ASSERT_EQ(ecc_events.size(), 6u);
  EXPECT_EQ(ecc_events[0], (EccEvent{0x800, 0, 1, 0, 0}));
  EXPECT_EQ(ecc_events[5], (EccEvent{0xFF800, 0, 1, 0, 0}));
}

}  // namespace
