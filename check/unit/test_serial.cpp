// The serial mirror: only changed tails go out, the shadow copy follows the
// screen, and the port is set up for 9600 8N1 without interrupts.
#include <gtest/gtest.h>

#include "config/menu.h"
#include "console/serial.h"
#include "console_fixture.h"

extern "C" MenuOutcome get_config() { return {}; }

namespace {

class Serial : public ::testing::Test {
 protected:
  console_test::Console con;
  void SetUp() override {
    con.install();
    serial_cons = 1;
  }
};

TEST_F(Serial, OnlyTheChangedTailIsSent) {
  const struct {
    const char* before;  // already on the terminal at (4, 10), or nullptr
    int32_t col;
    const char* text;
    const char* sent;
  } cases[] = {
      {nullptr, 10, "abcd", "\x1b[5;11Habcd"},
      {"abcd", 10, "abcd", ""},              // the same text again
      {"abcd", 10, "abXd", "\x1b[5;13HXd"},  // the tail is sent whole
      {"abcd", 10, "Abcd", "\x1b[5;11HAbcd"},
      {"abcd", 11, "bcd!", "\x1b[5;15H!"},
      {"abcd", 10, "ab", ""},
      {nullptr, 10, "", ""},
      {nullptr, 10, "a\nb", "\x1b[5;11Ha\n\rb"},  // line feed, then carriage return
      {nullptr, 82, "far", "\x1b[5;83Hfar"},      // beyond the row: sent, not stored
  };
  for (const auto& c : cases) {
    con.install();
    serial_cons = 1;
    if (c.before) cprint(4, 10, c.before);
    con.sent.clear();
    cprint(4, c.col, c.text);
    EXPECT_EQ(con.sent, c.sent) << c.text << " at " << c.col;
  }
  EXPECT_EQ(std::string(scrn_buf[4]), std::string(80, ' '));
}

TEST_F(Serial, ShadowRowStopsAtColumn79) {
  cprint(2, 77, "wxyz");
  EXPECT_EQ(get_scrn_buf(2, 79), 'y');
  EXPECT_EQ(scrn_buf[2][80], 0);
  EXPECT_EQ(scrn_buf[3][0], ' ');
  // Cells off the screen have no shadow.
  set_scrn_buf(25, 0, 'q');
  set_scrn_buf(0, 80, 'q');
  set_scrn_buf(-1, 5, 'q');
  EXPECT_EQ(get_scrn_buf(25, 0), ' ');
  EXPECT_EQ(scrn_buf[1][0], ' ');
}

TEST_F(Serial, OffTheShadowStillFollowsAndNothingIsSent) {
  serial_cons = 0;
  cprint(7, 3, "quiet");
  tty_print_screen();
  EXPECT_EQ(get_scrn_buf(7, 5), 'i');
  EXPECT_EQ(con.sent, "");
  for (const fake::PortAccess& a : fake::log) EXPECT_NE(a.port, 0x3F8);
}

TEST_F(Serial, RegionIsResentFromTheShadowCut) {
  cprint(8, 16, "menu");
  cprint(8, 40, "beyond");
  con.sent.clear();
  tty_print_region(8, 16, 10, 42);
  std::string row8 = "menu" + std::string(20, ' ') + "be";
  EXPECT_EQ(con.sent, "\x1b[9;17H" + row8 + "\x1b[10;17H" + std::string(26, ' '));
  EXPECT_EQ(std::string(scrn_buf[8]).substr(40, 6), "beyond");
}

TEST_F(Serial, PortIsSetUpFor9600BaudPolled) {
  cprint(0, 0, "old");
  fake::log.clear();
  serial_echo_init();
  const struct {
    bool write;
    uint16_t port;
    uint32_t value;
  } expect[] = {{true, 0x3FB, 0x03}, {true, 0x3FB, 0x83}, {true, 0x3F8, 0x0C}, {true, 0x3F9, 0x00},
                {true, 0x3FB, 0x03}, {false, 0x3FD, 0},   {false, 0x3F8, 0},   {true, 0x3F9, 0x00}};
  ASSERT_EQ(fake::log.size(), std::size(expect));
  for (size_t i = 0; i < std::size(expect); i++) {
    EXPECT_EQ(fake::log[i].write, expect[i].write) << i;
    EXPECT_EQ(fake::log[i].port, expect[i].port) << i;
    if (expect[i].write) EXPECT_EQ(fake::log[i].value, expect[i].value) << i;
  }
  EXPECT_EQ(get_scrn_buf(0, 0), ' ');
}

TEST_F(Serial, CharactersWaitForAnIdleTransmitter) {
  int busy = 3;
  fake::in = [&](uint16_t port, int) -> uint32_t {
    if (port != 0x3FD) return 0xFF;
    return busy-- > 0 ? 0x20 : 0x60;  // holding register empty, shifter busy
  };
  serial_echo_print("k");
  ASSERT_EQ(fake::log.back().port, 0x3F8);
  EXPECT_EQ(fake::log.size(), 5u);
}

}  // namespace
