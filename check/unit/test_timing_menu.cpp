// The memory-timing menus driven by scripted keys over a fake controller:
// the controller lookup, the disclaimer, the menus and prompts, down to the
// registers the writers leave and the restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipset/timing.h"
#include "config/menu.h"
#include "config/timing_menu.h"
#include "console_fixture.h"
#include "control/run_keys.h"
#include "errors/progress.h"
#include "timing_fixture.h"

using timing_test::pci;
using timing_test::RegWindow;

namespace {
struct Restarted {};
struct Sleep {
  uint32_t n;
  int32_t unit;
  std::string shown;  // row 12 of the window while waiting
};
std::vector<Sleep> sleeps;
}  // namespace

// Collaborators of the timing menus and of the configuration menu.
extern "C" {
int32_t memsz_mode;
int16_t e820_nr;
int32_t beepmode;
void find_ticks() {}
void adj_mem() {}
void printpatn() {}
void set_ecc_polling(int32_t) {}
void restart() { throw Restarted(); }
void sleep(uint32_t n, int32_t unit) { sleeps.push_back({n, unit, fake::at(12, 19, 24)}); }
}

namespace {

// What the configuration menu does with the timing menus' outcome: new
// timings restart the tester.
void timing_menu() {
  if (get_menu()) restart();
}

uint8_t D(int n) { return (uint8_t)(n == 0 ? 0x0B : 0x01 + n); }
constexpr uint8_t kEnter = 0x1C, kSpace = 0x39, kX = 0x2D, kEsc = 0x01;
constexpr uint8_t kRelease9 = 0x8A, kReleaseC = 0xAE;

enum Chip { kUnsupported, kAmd64, kNf2, kI865, kI875, kI915, kI925x, kI945, kI852 };

class Timing : public ::testing::Test {
 protected:
  console_test::Console con;
  RegWindow window;
  void SetUp() override {
    con.install();
    pci = {};
    memctr = -1;
    disclaimer_shown = 0;
    sleeps.clear();
  }
  void TearDown() override { window.unmap(); }

  void fit(Chip chip) {
    static const uint32_t ids[][2] = {
        {0x8086, 0x1237}, {0x10DE, 0x00E1}, {0x10DE, 0x01E0}, {0x8086, 0x2570}, {0x8086, 0x2578},
        {0x8086, 0x2580}, {0x8086, 0x2584}, {0x8086, 0x2770}, {0x8086, 0x3580},
    };
    pci.host_bridge(ids[chip][0], ids[chip][1]);
    if (chip == kAmd64) {
      pci.set(0x18, 0, 0x00, 4, 0x11001022);
      for (uint32_t reg : {0x88, 0x8C, 0x90}) pci.set(0x18, 2, reg, 4, 0);
    }
    if (chip == kNf2) {
      pci.set(0, 1, 0xA0, 4, 0);
      pci.set(0, 1, 0x90, 4, 0);
    }
  }
  // The i9xx register window, with the memory type at +0x120.
  void fit_window(uint32_t type) {
    window.map(timing_test::kMchBar);
    pci.set(0, 0, 0x44, 4, timing_test::kMchBar | 1);
    window.word(0x120) = type;
  }
  // "9" was pressed in the configuration menu: its release waits, then the
  // taps of the script.
  void script(std::initializer_list<uint8_t> taps) {
    con.keys.push_back(kRelease9);
    for (uint8_t t : taps) con.tap(t);
  }
  std::vector<uint32_t> regs(uint32_t dev, uint32_t fn, std::initializer_list<uint32_t> rs) {
    std::vector<uint32_t> out;
    for (uint32_t r : rs) out.push_back(pci.get(dev, fn, r));
    return out;
  }
};

TEST_F(Timing, FindMemctr) {
  const struct {
    uint32_t vendor, device;
    uint32_t node;  // register 0 of 0:18.0, 0 for no such device
    bool dead;
    int32_t row;
  } cases[] = {
      {0x8086, 0x1237, 0, false, -1},         {0x1022, 0x1100, 0, false, -1},
      {0x10DE, 0x00E1, 0x11001022, false, 0}, {0x8086, 0x2578, 0x11001022, false, 0},
      {0x10DE, 0x01E0, 0, false, 1},          {0x8086, 0x2570, 0, false, 2},
      {0x8086, 0x2578, 0, false, 3},          {0x8086, 0x2580, 0, false, 4},
      {0x8086, 0x2584, 0, false, 5},          {0x8086, 0x2770, 0, false, 6},
      {0x8086, 0x3580, 0, false, 7},          {0x8086, 0x2590, 0, false, -1},
      {0x10DE, 0x2578, 0, false, -1},         {0x8086, 0x2578, 0x11011022, false, 3},
      {0x8086, 0x2578, 0, true, -1},
  };
  for (const auto& c : cases) {
    pci = {};
    pci.host_bridge(c.vendor, c.device);
    if (c.node) pci.set(0x18, 0, 0, 4, c.node);
    pci.dead = c.dead;
    memctr = 5;
    find_memctr();
    EXPECT_EQ(memctr, c.row) << std::hex << c.vendor << ":" << c.device << " " << c.node;
  }
}

// QEMU's i440FX: the message and nothing else, until a key comes and goes.
TEST_F(Timing, UnsupportedControllerShowsOnlyTheMessage) {
  fit(kUnsupported);
  script({});
  EXPECT_THROW(timing_menu(), console_test::KeysRanOut);
  EXPECT_EQ(fake::at(11, 20, 15), "   Chipset     ");
  EXPECT_EQ(fake::at(12, 20, 15), "Not supported !");
  EXPECT_EQ(fake::at(9, 19, 13), std::string(13, ' '));
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(disclaimer_shown, 0);

  // Through the configuration menu: a key ends the message, 0 leaves.
  for (bool dead : {false, true}) {
    SetUp();
    fit(kUnsupported);
    pci.dead = dead;
    con.keys.push_back(kReleaseC);
    con.tap_all({D(9), kX, D(0)});
    get_config();
    // The menu read the release of the 0 that left it as well.
    EXPECT_TRUE(con.keys.empty());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(pci.writes.empty());
  }
}

TEST_F(Timing, DisclaimerOncePerBoot) {
  fit(kNf2);
  script({D(0)});
  timing_menu();
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].shown, "cause system instability");
  EXPECT_NE(sleeps[0].unit, 0);  // milliseconds: a moment, whatever the clock
  EXPECT_GE(sleeps[0].n, 1000u);
  EXPECT_LE(sleeps[0].n, 5000u);
  EXPECT_EQ(disclaimer_shown, 1);
  // A change restarts the tester; the flag travels with the image.
  script({D(4), D(3), kEnter});
  EXPECT_THROW(timing_menu(), Restarted);
  script({D(0)});
  timing_menu();
  EXPECT_EQ(sleeps.size(), 1u);
}

// Through the configuration menu: new timings restart the tester from it.
TEST_F(Timing, ChangeFromTheConfigurationMenuRestarts) {
  fit(kNf2);
  disclaimer_shown = 1;
  con.keys.push_back(kReleaseC);
  con.tap_all({D(9), D(4), D(3), kEnter});
  EXPECT_THROW(open_menu(), Restarted);
  EXPECT_EQ(regs(0, 1, {0x90}), (std::vector<uint32_t>{0x30000000}));
}

// The i852/i855 row has no writer: the disclaimer once, then straight back.
TEST_F(Timing, I852ShowsTheDisclaimerAndReturns) {
  fit(kI852);
  script({});
  timing_menu();
  EXPECT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(fake::at(11, 21, 17), std::string(17, ' '));
  script({});
  timing_menu();
  EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(Timing, MenuItems) {
  const char* with_cas[] = {"(1) Modify All   ", "(2) Modify tCAS  ", "(3) Modify tRCD  ",
                            "(4) Modify tRP   ", "(5) Modify tRAS  ", "(0) Cancel"};
  const char* amd64[] = {"(1) Modify All   ", "(2) Modify tRCD  ", "(3) Modify tRP   ",
                         "(4) Modify tRAS  ", "(5) AMD64 Options", "(0) Cancel"};
  for (Chip chip : {kAmd64, kNf2, kI865, kI875, kI915, kI925x, kI945}) {
    SetUp();
    fit(chip);
    disclaimer_shown = 1;
    script({});
    EXPECT_THROW(timing_menu(), console_test::KeysRanOut);
    EXPECT_EQ(fake::at(9, 18, 14), "Modify Timing:");
    for (int i = 0; i < 6; i++) {
      const char* item = chip == kAmd64 ? amd64[i] : with_cas[i];
      EXPECT_EQ(fake::at(11 + i, 21, (int)strlen(item)), item) << chip;
    }
  }
}

// nForce2: what each key sequence leaves in registers 0xA0 and 0x90.
TEST_F(Timing, CasMenuThroughToTheWriter) {
  const struct {
    std::vector<uint8_t> keys;
    uint32_t a0, r90;
    bool restarted;
  } cases[] = {
      {{D(1), D(1), kEnter, D(3), kEnter, D(4), kEnter, D(8), kEnter}, 0x60, 0x40340000, true},
      {{D(2), D(3), kEnter}, 0x30, 0, true},
      {{D(3), D(5), kEnter}, 0, 0x00500000, true},
      {{D(4), D(2), kEnter}, 0, 0x20000000, true},
      {{D(5), D(9), kEnter}, 0, 0x00048000, true},
      {{D(5), D(2), D(0), kEnter}, 0, 0, true},  // no such tRAS: nothing changes
      {{kEnter, D(7), D(9), kX, D(3), D(4), kEnter}, 0, 0x00400000, true},
      // Escape at any prompt drops the change: nothing written, no restart.
      {{D(1), D(1), kEnter, D(3), kEsc}, 0, 0, false},
      {{D(1), kEsc}, 0, 0, false},
      {{D(2), D(3), kEsc}, 0, 0, false},
      {{D(3), kEsc}, 0, 0, false},
      {{D(5), D(9), kEsc}, 0, 0, false},
      {{D(6)}, 0, 0, false},  // the AMD64 options are not offered here
      {{D(0)}, 0, 0, false},
      {{kSpace}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SetUp();
    fit(kNf2);
    disclaimer_shown = 1;
    con.keys.push_back(kRelease9);
    for (uint8_t k : c.keys) con.tap(k);
    bool restarted = false;
    try {
      timing_menu();
    } catch (Restarted&) {
      restarted = true;
    }
    EXPECT_EQ(restarted, c.restarted) << c.keys.size();
    EXPECT_EQ(regs(0, 1, {0xA0, 0x90}), (std::vector<uint32_t>{c.a0, c.r90})) << c.keys.size();
    EXPECT_EQ(pci.writes.size(), c.restarted ? 2u : 0u);
    // The release of the last key; Escape's own went with it.
    EXPECT_EQ(con.keys.size(), c.keys.back() == kEsc ? 0u : 1u);
  }
}

TEST_F(Timing, Amd64MenuThroughToTheWriters) {
  const struct {
    std::vector<uint8_t> keys;
    uint32_t r88, r8c, r90;
    size_t writes;
  } cases[] = {
      {{D(1), D(2), kEnter, D(3), kEnter, D(6), kEnter}, 0x03602000, 0, 0, 1},
      {{D(2), D(4), kEnter}, 0x00004000, 0, 0, 1},
      {{D(3), D(5), kEnter}, 0x05000000, 0, 0, 1},
      {{D(4), D(9), kEnter}, 0x00900000, 0, 0, 1},
      {{D(6), D(5), D(3), D(1), D(6), kEnter}, 0, 0, 0x0000C000, 3},  // 6 is no item
      {{D(5), D(1), D(4), kEnter}, 0, 0x00000030, 0, 3},
      {{D(5), D(2), D(2), kEnter}, 0, 0x00000001, 0, 3},
      {{D(5), D(4), D(2), kEnter}, 0, 0x00000800, 0, 3},
      {{D(5), D(5), D(2), kEnter}, 0, 0, 0x10000000, 3},
      {{D(5), D(6), D(2), D(0), kEnter}, 0x000000D0, 0, 0, 3},
      {{D(5), D(7), D(3), kEnter}, 0x00030000, 0, 0, 3},
      {{D(5), D(8), D(3), kEnter}, 0x10000000, 0, 0, 3},
      {{D(5), D(9), D(0)}, 0, 0, 0, 0},  // options left without a change
      {{D(2), D(4), kEsc}, 0, 0, 0, 0},  // Escape: nothing written
      {{D(5), D(1), D(4), kEsc, D(6), D(2), D(0), kEnter}, 0x000000D0, 0, 0, 3},
      {{D(5), D(8), kEsc, D(0)}, 0, 0, 0, 0},
      {{D(5), kSpace}, 0, 0, 0, 0},
      {{D(0)}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    fit(kAmd64);
    disclaimer_shown = 1;
    con.keys.push_back(kRelease9);
    for (uint8_t k : c.keys) con.tap(k);
    bool restarted = false;
    try {
      timing_menu();
    } catch (Restarted&) {
      restarted = true;
    }
    EXPECT_EQ(restarted, c.writes > 0) << c.keys.size();
    EXPECT_EQ(regs(0x18, 2, {0x88, 0x8C, 0x90}), (std::vector<uint32_t>{c.r88, c.r8c, c.r90}))
        << (int)c.keys[0] << " " << (int)c.keys[1];
    EXPECT_EQ(pci.writes.size(), c.writes);
  }
}

// On an i875P, 2 and then option 2 of the CAS list set CAS 2 and restart.
TEST_F(Timing, I875CasTwo) {
  fit(kI875);
  window.map(timing_test::kI875Bar);
  pci.set(6, 0, 0x10, 4, timing_test::kI875Bar);
  window.word(0x60) = 0xFFFFFFFF;
  script({D(2), D(2), kEnter});
  window.arm();
  EXPECT_THROW(timing_menu(), Restarted);
  window.disarm();
  ASSERT_EQ(window.stores.size(), 1u);
  EXPECT_EQ(window.stores[0].value, 0xFFFFFFBF);  // bits 6..5: 1
}

TEST_F(Timing, CasLists) {
  const struct {
    Chip chip;
    uint32_t type;  // memory type at window + 0x120
    const char* rows[3];
    uint32_t code;  // bits 9..8 of the timing word after option 1
  } cases[] = {
      {kI915, 2, {"(1) CAS 4 ", "(2) CAS 3 ", "(3) CAS 5 "}, 1},
      {kI915, 1, {"(1) CAS 2.5 ", "(2) CAS 2   ", "(3) CAS 3   "}, 1},
      {kI925x, 0, {"(1) CAS 4 ", "(2) CAS 3 ", "(3) CAS 5 "}, 1},
      {kI945, 2, {"(1) CAS 4 ", "(2) CAS 3 ", "          "}, 1},
      {kI945, 0, {"(1) CAS 2.5 ", "(2) CAS 2   ", "            "}, 1},
      {kNf2, 2, {"(1) CAS 2.5 ", "(2) CAS 2   ", "(3) CAS 3   "}, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    fit(c.chip);
    fit_window(c.type);
    disclaimer_shown = 1;
    script({D(2)});
    EXPECT_THROW(timing_menu(), console_test::KeysRanOut);
    EXPECT_EQ(fake::at(11, 24, 7), "tCAS:  ");
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(fake::at(13 + i, 24, (int)strlen(c.rows[i])), c.rows[i]) << c.chip << " " << i;
    }
    if (c.code) {
      // Option 1 reaches the writer as CAS option 1.
      script({D(2), D(1), kEnter});
      window.arm();
      EXPECT_THROW(timing_menu(), Restarted);
      window.disarm();
      ASSERT_EQ(window.stores.size(), 1u);
      EXPECT_EQ(window.stores[0].value >> 8 & 3, c.code) << c.chip;
    }
    window.unmap();
  }
}

TEST_F(Timing, Amd64OptionsShowTheController) {
  const struct {
    uint32_t r88, r8c, r90;
    const char* rows[8];  // columns 39 to 43 of rows 11 to 18
    const char* refresh;  // at (14, 39)
  } cases[] = {
      {0x10030050,
       0x00000811,
       0x1000C000,
       {"  2  ", "  2  ", " 16  ", " 7.8u", "  2T ", " 12  ", "  3  ", "  3  "},
       " 7.8us"},
      {0, 0, 0, {"  1  ", "  1  ", "  2  ", "15.6u", "  1T ", "  7  ", "  0  ", "  2  "}, "15.6us"},
      {0,
       0x1000,
       0x8000,
       {"  1  ", "  1  ", "  8  ", " 3.9u", "  1T ", "  7  ", "  0  ", "  2  "},
       " 3.9us"},
      {0,
       0x1800,
       0,
       {"  1  ", "  1  ", "  2  ", "     ", "  1T ", "  7  ", "  0  ", "  2  "},
       "      "},
  };
  for (const auto& c : cases) {
    SetUp();
    fit(kAmd64);
    pci.set(0x18, 2, 0x88, 4, c.r88);
    pci.set(0x18, 2, 0x8C, 4, c.r8c);
    pci.set(0x18, 2, 0x90, 4, c.r90);
    disclaimer_shown = 1;
    script({D(5)});
    EXPECT_THROW(timing_menu(), console_test::KeysRanOut);
    EXPECT_EQ(fake::at(9, 20, 13), "AMD64 options");
    EXPECT_EQ(fake::at(14, 20, 19), "(4) Refresh Rate  :");
    EXPECT_EQ(fake::at(14, 39, 6), c.refresh);
    EXPECT_EQ(fake::at(19, 20, 13), "(0) Cancel   ");
    for (int i = 0; i < 8; i++) EXPECT_EQ(fake::at(11 + i, 39, 5), c.rows[i]) << i;
  }
}

TEST_F(Timing, Amd64ParameterKeepsWhatItCannotRead) {
  fit(kAmd64);
  pci.set(0x18, 2, 0x88, 4, 0x10030050);
  a64_parameter();
  EXPECT_EQ(a64_trc, 12);
  EXPECT_EQ(a64_trrd, 3);
  EXPECT_EQ(a64_twr, 3);
  pci.dead = true;
  a64_refresh = 9;
  a64_parameter();
  EXPECT_EQ(a64_trc, 12);
  EXPECT_EQ(a64_refresh, 9);
}

TEST_F(Timing, Amd64Dialogs) {
  const struct {
    uint8_t key;
    std::vector<std::pair<int, const char*>> rows;  // (row, text at column 20)
    int entry_row, entry_col;
  } cases[] = {
      {D(1),
       {{11, "Rd-Wr delay "}, {12, " (2 - 6 cycles)"}, {13, "Current:     3"}, {15, "New: "}},
       15,
       28},
      {D(3), {{11, "Rd/Wr bypass "}, {12, " (2, 4 or 8 )"}, {13, "Current:   4"}}, 15, 27},
      {D(4),
       {{11, "Refresh rate "},
        {12, "Current:  7.8us "},
        {14, "New: "},
        {15, "(1) 15.6us"},
        {16, "(2) 7.8us "},
        {17, "(3) 3.9us "}},
       14,
       27},
      {D(5), {{11, "Command rate:"}, {13, "(1) 1T "}, {14, "(2) 2T "}}, 11, 38},
      {D(6), {{11, "Row cycle time: "}, {12, " (7 - 20 cycles)"}, {13, "Current:    10"}}, 15, 28},
      {D(8), {{11, "Write Recovery: "}, {12, " (2 - 3 cycles)"}, {13, "Current:   2"}}, 15, 28},
  };
  for (const auto& c : cases) {
    SetUp();
    fit(kAmd64);
    pci.set(0x18, 2, 0x88, 4, 0x00000030);
    pci.set(0x18, 2, 0x8C, 4, 0x00000820);
    pci.set(0x18, 2, 0x90, 4, 0x00004000);
    disclaimer_shown = 1;
    fake::text[2 * (80 * c.entry_row + 46)] = '|';
    // Eight digits: the entry shows them and stays inside the window.
    script({D(5), c.key, D(1), D(1), D(1), D(1), D(1), D(1), D(1), D(1)});
    EXPECT_THROW(timing_menu(), console_test::KeysRanOut);
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(fake::at(row, 20, (int)strlen(text)), text) << (int)c.key;
    }
    EXPECT_EQ(fake::at(c.entry_row, c.entry_col, 1), "1") << (int)c.key;
    EXPECT_EQ(fake::at(c.entry_row, 46, 1), "|") << (int)c.key;
  }
}

}  // namespace
