// The menu's page of memory devices, driven by scripted keys: the
// machine's identity, five devices a page, long strings held inside the
// window, and the way back to the menu.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acpi/smbios.h"
#include "config/menu.h"
#include "console_fixture.h"
#include "state/run_state.h"
#include "state/variables.h"

extern "C" {
int32_t memsz_mode;
int32_t e820_nr;
int32_t beepmode;
void find_ticks() {}
void adj_mem() {}
void printpatn() {}
void set_ecc_polling(int32_t) {}
bool get_menu() { return false; }
void restart() {}
}

namespace {

constexpr uint8_t kD = 0x20, kSpace = 0x39, kZero = 0x0B;

class DimmPage : public ::testing::Test {
 protected:
  console_test::Console con;
  void SetUp() override {
    con.install();
    memset(&variables, 0, sizeof variables);
    run_reset();
    v->sel_test = -1;
    smbios = SmbiosInfo{};
    smbios.status = kSmbiosRead;
    strcpy(smbios.system.maker, "Acme Corporation Ltd.");
    strcpy(smbios.system.product, "Bench 9000 Series");
    strcpy(smbios.system.serial, "SN-0042");
    for (int32_t i = 0; i < 7; i++) {
      SmbiosDimm& d = smbios.dimms[smbios.dimm_count++];
      d = {(uint16_t)(0x1100 + i), 0x1A, 9, i == 6 ? 0 : 16u << 20, 3200, "", "", "", ""};
      snprintf(d.locator, sizeof d.locator, "DIMM_%c1", 'A' + i);
      strcpy(d.maker, "Maker");
      strcpy(d.part, "M378A2K43CB1-CTD");
      strcpy(d.serial, "12345678");
    }
  }
  void TearDown() override { smbios = SmbiosInfo{}; }
  // The menu opened (C's release waiting), then the taps; the screen as
  // it stands when the keys run out.
  void press(std::initializer_list<uint8_t> taps) {
    con.keys.push_back(0xAE);
    for (uint8_t t : taps) con.tap(t);
    EXPECT_THROW(get_config(), console_test::KeysRanOut);
  }
  static std::string at(int32_t row, int32_t col, int32_t n) { return fake::at(row, col, n); }
};

TEST_F(DimmPage, OfferedInTheMenu) {
  press({});
  EXPECT_EQ(at(21, 37, 9), "(D) DIMMs");
}

TEST_F(DimmPage, FiveDevicesAPageInsideTheWindow) {
  press({kD});
  EXPECT_EQ(at(9, 18, 15), "Memory Devices:");
  // The identity cut to the window's 28 columns.
  EXPECT_EQ(at(10, 17, 28), "Acme Corporation Ltd. Bench ");
  EXPECT_EQ(at(11, 17, 11), "S/N SN-0042");
  EXPECT_EQ(at(12, 17, 28), "DIMM_A1      16G DDR4-3200  ");
  EXPECT_EQ(at(13, 17, 28), " Maker M378A2K43CB1-CTD 1234");
  EXPECT_EQ(at(20, 17, 7), "DIMM_E1");
  EXPECT_EQ(at(22, 17, 14), "(any key) more");
  // Nothing past the window's right edge.
  for (int32_t row = 9; row < 23; row++) EXPECT_EQ(at(row, 45, 35), std::string(35, ' ')) << row;

  SetUp();
  press({kD, kSpace});
  EXPECT_EQ(at(12, 17, 7), "DIMM_F1");
  EXPECT_EQ(at(14, 17, 28), "DIMM_G1      empty          ");
  EXPECT_EQ(at(16, 17, 28), std::string(28, ' '));
  EXPECT_EQ(at(22, 17, 14), "(any key) back");
}

TEST_F(DimmPage, BackToTheMenuAfterTheLastPage) {
  press({kD, kSpace, kSpace});
  EXPECT_EQ(at(9, 18, 14), "Configuration:");
  // Without tables the page says so, and one key goes back.
  SetUp();
  smbios = SmbiosInfo{};
  press({kD});
  EXPECT_EQ(at(12, 17, 16), "no SMBIOS tables");
  SetUp();
  smbios = SmbiosInfo{};
  con.keys.push_back(0xAE);
  for (uint8_t t : {kD, kSpace, kZero}) con.tap(t);
  get_config();
  EXPECT_TRUE(con.keys.empty());
}

}  // namespace
