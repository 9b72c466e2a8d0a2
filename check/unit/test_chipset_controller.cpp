// Controller lookup, the ECC polling switch, the error poll and the chipset
// line, against a configuration space fake.
#include <gtest/gtest.h>

#include "fakes/chipset_world.h"

namespace {

constexpr uint32_t kIntel = 0x8086;
constexpr uint32_t kScanF1 = 0x3B;

class Controller : public ::testing::Test {
 protected:
  void SetUp() override { machine(kIntel, 0x1237); }
};

int32_t row_of(uint32_t vendor, uint32_t device) {
  for (int32_t i = 1; i < kChipsetRows; i++) {
    if (chipset_table[i].vendor_id == vendor && chipset_table[i].device_id == device) return i;
  }
  return -1;
}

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
    pending_key = kScanF1;
    find_controller();
    EXPECT_EQ(mem_ctrl.index, c.index) << std::hex << c.device;
    EXPECT_STREQ(chipset_table[mem_ctrl.index].name, c.name);
  }
  // The same identifiers twice ("AMD 8000", "Intel i810") are distinct devices.
  EXPECT_EQ(row_of(0x1022, 0x1100), 4);
  EXPECT_EQ(row_of(0x1022, 0x7454), 5);
}

TEST_F(Controller, NoConfigurationAccessLeavesTheLineEmpty) {
  fake::pci.mech = 0;
  pci_mech = 0;
  find_controller();
  EXPECT_EQ(mem_ctrl.index, 0);
  EXPECT_EQ(mem_ctrl.ecc_cap, 0);
  EXPECT_EQ(mem_ctrl.ecc_mode, 0);
  EXPECT_EQ(chipset_line(), "");
  EXPECT_EQ(settings_line(), "");
  EXPECT_EQ(ecc_column(), "off");
}

// The pieces after the name, for each capability and mode.
TEST_F(Controller, EccTextByMode) {
  struct Case {
    int32_t cap, mode;
    const char* line;
    int32_t col;  // where the readers go on
  } cases[] = {
      {0x06, 0x00, "Intel i875P (ECC : Disabled)", 38},
      {0x06, 0x01, "Intel i875P (ECC : Disabled)", 38},
      {0x06, 0x02, "Intel i875P (ECC : Detect)", 36},
      {0x06, 0x06, "Intel i875P (ECC : Detect / Correct)", 46},
      {0x16, 0x06, "Intel i875P (ECC : Detect / Correct - Chipkill : Off)", 63},
      {0x16, 0x16, "Intel i875P (ECC : Detect / Correct - Chipkill : On)", 62},
      {0x0E, 0x0E, "Intel i875P (ECC : Detect / Correct) Scrub+", 53},
      {0x0E, 0x08, "Intel i875P (ECC : Disabled) Scrub+", 45},
      {0x06, -1, "Intel i875P (ECC : Detect / Correct) Scrub+", 53},
      {0x00, 0x00, "Intel i875P", 22},
  };
  for (const Case& c : cases) {
    machine(kIntel, 0x2578);
    pending_key = kScanF1;
    mem_ctrl = MemCtrl{84, 0, c.cap, c.mode};
    show_controller();
    EXPECT_EQ(chipset_line(), c.line);
    EXPECT_EQ(col, c.col) << c.line;
    EXPECT_EQ(col2, 0);
  }
}

TEST_F(Controller, PollingSwitch) {
  struct Case {
    uint32_t device;
    int32_t mode, setting;
    int32_t poll_on;
    const char* shown;
  } cases[] = {
      {0x2531, 0x06, -1, 1, " on"},  // i860: on by default
      {0x2531, 0x06, 0, 0, "off"},  {0x2531, 0x06, 1, 1, " on"},
      {0x1A30, 0x06, -1, 0, "off"},  // i845: off by default, "(2) On" forces it
      {0x1A30, 0x06, 1, 1, " ON"},  {0x1A30, 0x06, 7, 1, " ON"},
      {0x2578, 0x00, 1, 0, "off"},  // no detection: polling cannot go on
      {0x2578, 0x01, 1, 0, "off"},  {0x2540, 0x0E, -1, 1, " on"},
  };
  for (const Case& c : cases) {
    machine(kIntel, c.device);
    mem_ctrl = MemCtrl{row_of(kIntel, c.device), 1 - c.poll_on, 0x06, c.mode};
    set_ecc_polling(c.setting);
    EXPECT_EQ(mem_ctrl.poll_on, c.poll_on) << std::hex << c.device << " " << c.setting;
    EXPECT_EQ(ecc_column(), c.shown) << std::hex << c.device << " " << c.setting;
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

// An E7500 with ECC correcting and the scrubber running.
TEST_F(Controller, E7500FoundWithScrubbing) {
  machine(kIntel, 0x2540, {{0, 0, 0x7C, 4, 0x00200000}, {0, 0, 0x52, 2, 0x0001}});
  pending_key = kScanF1;
  find_controller();
  EXPECT_EQ(mem_ctrl.index, 78);
  EXPECT_EQ(mem_ctrl.ecc_cap, 0x0E);
  EXPECT_EQ(mem_ctrl.ecc_mode, 0x0E);
  EXPECT_EQ(mem_ctrl.poll_on, 1);
  EXPECT_EQ(chipset_line(), "Intel E7500 (ECC : Detect / Correct) Scrub+");
  EXPECT_EQ(ecc_column(), " on");
}

// The default machine of the emulator: named, no ECC, nothing on row 6.
TEST_F(Controller, I440fxNamedWithEccOff) {
  find_controller();
  EXPECT_EQ(chipset_line(), "Intel i440fx");
  EXPECT_EQ(ecc_column(), "off");
  EXPECT_EQ(settings_line(), "");
  set_ecc_polling(1);
  EXPECT_EQ(ecc_column(), "off");
}

// F1 held while the screen is built, or no FPU for the readers' reals:
// the chipset line stands, row 6 stays empty.
TEST_F(Controller, ReadersSkipped) {
  const std::vector<Reg> i875 = {{0, 0, 0xC6, 2, 0x0001}};
  for (int skip = 0; skip < 3; skip++) {
    machine(kIntel, 0x2578, i875);
    cpu_id.family = 15;
    cpu_id.model = 2;
    fake::msrs[0x2C] = 16u << 24;
    extclock = 3200000;
    if (skip == 1) pending_key = kScanF1;
    if (skip == 2) cpu_id.features = kMsr;
    find_controller();
    EXPECT_EQ(chipset_line().substr(0, 28), "Intel i875P (ECC : Disabled)");
    EXPECT_EQ(settings_line().empty(), skip != 0) << skip;
  }
}

// A restart looks everything up again; a mode nothing determines stays so.
TEST_F(Controller, RestartRepeatsTheLookup) {
  machine(0x1166, 0x0008);
  pending_key = kScanF1;
  for (int run = 0; run < 2; run++) {
    mem_ctrl.poll_on = 1;
    find_controller();
    EXPECT_EQ(mem_ctrl.index, 56);
    EXPECT_EQ(mem_ctrl.ecc_cap, 0x06);
    EXPECT_EQ(mem_ctrl.ecc_mode, -1);
    EXPECT_EQ(mem_ctrl.poll_on, 0);
    EXPECT_EQ(chipset_line(), "CNB20HE (ECC : Detect / Correct) Scrub+");
  }
}

// Register contents are outside input: for every row and a few patterns in
// every register, MSR and window byte, start-up and polling stay on their
// rows (5, 6 and the status line) and nothing divides by zero.
TEST_F(Controller, EveryRowSurvivesAnyRegisterContents) {
  static uint8_t* win = window(0xFEC00000);
  const uint32_t base = (uint32_t)(uintptr_t)win;
  for (uint8_t pattern : {0x00, 0xFF, 0xA5, 0x5A}) {
    for (int32_t i = 1; i < kChipsetRows; i++) {
      machine(chipset_table[i].vendor_id, chipset_table[i].device_id);
      for (uint32_t dev : {0u, 1u, 6u, 0x18u}) {
        for (uint32_t fn = 0; fn < 4; fn++) {
          for (uint32_t reg = 0x40; reg < 0x100; reg += 4) {
            fake::pci_set(0, dev, fn, reg, 4, pattern * 0x01010101u);
          }
        }
      }
      fake::pci_set(0, 6, 0, 0x10, 4, base);
      fake::pci_set(0, 0, 0, 0x44, 4, base | (pattern & 1));
      memset(win, pattern, 0x4000);
      for (uint32_t msr : {0x2Au, 0x2Cu, 0x17Bu, 0xC0010015u, 0xC0010042u}) {
        fake::msrs[msr] = pattern * 0x0101010101010101ull;
      }
      cpu_id.family = pattern & 1 ? 15 : 6;
      cpu_id.model = pattern & 3;
      cpu_id.ext_info = pattern;
      extclock = 3000000;
      find_controller();
      mem_ctrl.poll_on = 1;
      poll_errors();
      for (int r = 0; r < 25; r++) {
        if (r == 5 || r == 6 || r == 10) continue;
        EXPECT_EQ(rtrim(fake::row(r)), "") << chipset_table[i].name << " row " << r;
      }
      EXPECT_LE(col, 80) << chipset_table[i].name;
      EXPECT_LE(col2, 80) << chipset_table[i].name;
    }
  }
}

}  // namespace
