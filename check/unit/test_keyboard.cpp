// Key codes from the keyboard controller and the serial line, and the
// run-time keys.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "config/menu.h"
#include "console/keyboard.h"
#include "console_fixture.h"
#include "state/variables.h"

extern "C" uint16_t host_warm_boot_flag;

namespace {
int menu_opened;
}
// The configuration menu is another test's subject.
extern "C" MenuOutcome get_config() {
  menu_opened++;
  return {};
}

namespace {

using console_test::Console;

// What a US keyboard makes for each character: the key's set-1 make code.
std::map<uint32_t, uint32_t> us_layout() {
  std::map<uint32_t, uint32_t> m;
  const struct {
    const char* plain;
    const char* shifted;
    uint32_t first;
  } rows[] = {{"1234567890-=", "!@#$%^&*()_+", 0x02},
              {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
              {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
              {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B}};
  for (const auto& r : rows) {
    for (uint32_t i = 0; r.plain[i]; i++) {
      m[(uint8_t)r.plain[i]] = r.first + i;
      m[(uint8_t)r.shifted[i]] = r.first + i;
    }
  }
  m[' '] = 0x39;
  for (uint32_t c = 1; c <= 26; c++) m[c] = m['a' + c - 1];  // Ctrl-A to Ctrl-Z
  // Terminal keys and flow control before the plain rule.
  const uint32_t exceptions[][2] = {{27, 0x01}, {127, 0x0E}, {8, 0x0E},  {10, 0x1C}, {13, 0x1C},
                                    {9, 0x0F},  {19, 0x39},  {17, 0x1C}, {61, 0x0C}, {43, 0x0C},
                                    {28, 0x2B}, {29, 0x1B},  {30, 0x07}, {31, 0x0C}};
  for (const auto& e : exceptions) m[e[0]] = e[1];
  m[0] = 0;
  return m;
}

TEST(SerialKeys, EveryAsciiCharacterGivesItsUsKey) {
  std::map<uint32_t, uint32_t> expect = us_layout();
  ASSERT_EQ(expect.size(), 128u);
  for (uint32_t c = 0; c < 128; c++) EXPECT_EQ(ascii_to_keycode(c), expect[c]) << "char " << c;
  for (uint32_t c : {128u, 200u, 255u, 0x161u}) EXPECT_EQ(ascii_to_keycode(c), 0u) << c;
}

TEST(SerialKeys, TableHoldsItsPairsAndTheTerminator) {
  int32_t n = 0;
  while (ser_map[n][0]) n++;
  EXPECT_EQ(n, 134);
  EXPECT_EQ(ser_map[n][1], 0);
}

class Keys : public ::testing::Test {
 protected:
  Console con;
  void SetUp() override {
    con.install();
    menu_opened = 0;
    host_warm_boot_flag = 0;
  }
  // Polls until the script is used up, the menu a key asks for opened in
  // between as the sequencer opens it.
  void poll_all() {
    while (!con.keys.empty() || !con.serial.empty()) {
      check_input();
      serve_key_requests();
    }
  }
};

TEST_F(Keys, KeyboardComesFirstThenTheSerialLineWhenOn) {
  con.keys = {0x1E};
  con.serial = {'b'};
  EXPECT_EQ(get_key(), 0x1Eu);
  EXPECT_EQ(get_key(), 0u);  // serial console off: COM1 is not read
  EXPECT_EQ(con.serial.size(), 1u);
  serial_cons = 1;
  EXPECT_EQ(get_key(), 0x30u);
  EXPECT_EQ(get_key(), 0u);
}

TEST_F(Keys, EscapeSetsTheWarmBootFlagAndPulsesReset) {
  con.tap(0x01);
  EXPECT_THROW(check_input(), console_test::Reset);
  EXPECT_EQ(fake::at(3, 53, 11), "Halting... ");
  EXPECT_EQ(host_warm_boot_flag, 0x1234);
}

TEST_F(Keys, EscapeThatDoesNotResetReturns) {
  fake::out = nullptr;
  con.tap(0x01);
  check_input();
  // The controller's reset pulse first, then the chipset's reset register
  // for a machine that has no controller.
  std::vector<fake::PortAccess> writes;
  for (const fake::PortAccess& a : fake::log)
    if (a.write) writes.push_back(a);
  ASSERT_GE(writes.size(), 3u);
  const fake::PortAccess* w = &writes[writes.size() - 3];
  EXPECT_EQ(w[0].port, 0x64);
  EXPECT_EQ(w[0].value, 0xFEu);
  EXPECT_EQ(w[1].port, 0xCF9);
  EXPECT_EQ(w[1].value, 0x02u);
  EXPECT_EQ(w[2].port, 0xCF9);
  EXPECT_EQ(w[2].value, 0x06u);
}

TEST_F(Keys, SpaceLocksEnterUnlocksAndTheFooterSaysSo) {
  con.keys = {0x39, 0xB9};  // a held Space repeats, then is released
  poll_all();
  EXPECT_EQ(slock, 1);
  EXPECT_EQ(fake::at(24, 0, 65),
            "(ESC)Reboot  (c)configuration  (SP)scroll_lock  (CR)scroll_unlock");
  EXPECT_EQ(fake::at(24, 74, 6), "LOCKED");
  con.tap(0x1C);
  poll_all();
  EXPECT_EQ(slock, 0);
  EXPECT_EQ(fake::at(24, 74, 6), "      ");
}

TEST_F(Keys, COpensTheMenuOtherKeysAreDropped) {
  con.keys = {0x2E, 0x12, 0x92, 0x3B};
  poll_all();
  EXPECT_EQ(menu_opened, 1);
  EXPECT_EQ(slock, 0);
  EXPECT_EQ(fake::row(3), std::string(80, ' '));
}

TEST_F(Keys, SerialControlsLockUnlockAndRedraw) {
  serial_cons = 1;
  cprint(5, 2, "abc");
  con.sent.clear();
  con.serial = {19};  // Ctrl-S
  poll_all();
  EXPECT_EQ(slock, 1);
  con.serial = {17};  // Ctrl-Q
  poll_all();
  EXPECT_EQ(slock, 0);
  con.sent.clear();
  con.serial = {12};  // Ctrl-L: the whole screen again
  poll_all();
  EXPECT_NE(con.sent.find("\x1b[1;1H"), std::string::npos);
  EXPECT_NE(con.sent.find("\x1b[6;1H  abc "), std::string::npos);
  EXPECT_NE(con.sent.find("\x1b[25;1H"), std::string::npos);
  con.serial = {'c'};
  poll_all();
  EXPECT_EQ(menu_opened, 1);
}

TEST_F(Keys, WaitKeyupDropsPressesUntilARelease) {
  con.keys = {0x02, 0x03, 0x83, 0x04};
  wait_keyup();
  EXPECT_EQ(con.keys.size(), 1u);
  // The serial line has no releases: one poll is all.
  serial_cons = 1;
  con.keys.clear();
  con.serial = {'1', '2'};
  wait_keyup();
  EXPECT_EQ(con.serial.size(), 1u);
  wait_keyup();
  wait_keyup();
  EXPECT_TRUE(con.serial.empty());
}

// The terminal's keys that send sequences: none of them may act as a key,
// least of all their Escape, and a lone Escape still must.
class TerminalSequences : public Keys {
 protected:
  void SetUp() override {
    Keys::SetUp();
    serial_cons = 1;
    v->has_tsc = 1;
    v->clocks_per_ms = 1000;
    fake::tsc = clock_now += 1000000000;
    fake::tsc_step = 0;
    // The recogniser's state outlives a case: a quiet second settles it.
    get_key();
  }
  static uint64_t clock_now;
  // Polls while the line holds bytes, a millisecond apart as at 9600 baud,
  // and then for `quiet_ms` more; the keys that came out.
  std::vector<uint32_t> keys_of(const std::string& bytes, uint32_t quiet_ms) {
    con.serial.assign(bytes.begin(), bytes.end());
    std::vector<uint32_t> out;
    auto poll = [&] {
      uint32_t k = get_key();
      if (k) out.push_back(k);
    };
    while (!con.serial.empty()) {
      poll();
      fake::tsc += 1000;
    }
    for (uint32_t ms = 0; ms < quiet_ms; ms += 10) {
      poll();
      fake::tsc += 10000;
    }
    poll();
    return out;
  }
};

uint64_t TerminalSequences::clock_now;

TEST_F(TerminalSequences, AreNoKeysAndALoneEscapeIsOne) {
  const uint32_t kEsc = 0x01, kC = 0x2E, kA = 0x1E, kB = 0x30, kEnter = 0x1C;
  const struct {
    const char* bytes;
    std::vector<uint32_t> soon;   // within 50 ms
    std::vector<uint32_t> later;  // after 150 ms of quiet
  } cases[] = {
      {"\x1b[A", {}, {}},      // up arrow: the A is no key
      {"\x1b[C", {}, {}},      // right arrow: its C would open the menu
      {"\x1b[15~", {}, {}},    // F5
      {"\x1b[1;5C", {}, {}},   // Ctrl-right
      {"\x1b[2~", {}, {}},     // Insert: its 2 would be a menu choice
      {"\x1bOP", {}, {}},      // F1 in SS3 form
      {"\x1bOA", {}, {}},      // up arrow in application mode
      {"\x1b\x1b[D", {}, {}},  // Alt-left
      {"\x1bx", {}, {}},       // an Alt chord
      {"a\x1b[Bb", {kA, kB}, {kA, kB}},
      {"\x1b[Ac", {kC}, {kC}},          // a key right after a sequence
      {"\x1b[\r", {kEnter}, {kEnter}},  // a control character ends it and acts
      {"\x1b", {}, {kEsc}},             // the Escape key, once the line stays quiet
      {"a\x1b", {kA}, {kA, kEsc}},
      {"\x1b[", {}, {}},  // cut short: forgotten, no key
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(keys_of(c.bytes, 40), c.soon) << c.bytes;
    SetUp();
    EXPECT_EQ(keys_of(c.bytes, 150), c.later) << c.bytes;
    // The recogniser is back at rest: a plain character is a key again.
    EXPECT_EQ(keys_of("c", 0), std::vector<uint32_t>{kC}) << c.bytes;
  }
}

TEST_F(TerminalSequences, ABytePendingAfterALongGapStillBelongsToTheSequence) {
  // A test chunk between two polls: the rest of the sequence has long since
  // arrived when the line is read again.
  con.serial = {27};
  EXPECT_EQ(get_key(), 0u);
  fake::tsc += 5000 * 1000;
  con.serial = {'[', 'C'};
  EXPECT_EQ(get_key(), 0u);
  EXPECT_EQ(get_key(), 0u);
  fake::tsc += 5000 * 1000;
  EXPECT_EQ(get_key(), 0u);
}

TEST_F(TerminalSequences, KeyboardKeysPassWhileAnEscapeWaits) {
  con.serial = {27};
  EXPECT_EQ(get_key(), 0u);
  con.keys = {0x1E};
  EXPECT_EQ(get_key(), 0x1Eu);
  fake::tsc += 200 * 1000;
  EXPECT_EQ(get_key(), 0x01u);
}

TEST_F(TerminalSequences, WithoutTheCounterTheByteAfterEscapeIsAwaitedAtOnce) {
  v->has_tsc = 0;
  EXPECT_EQ(keys_of("\x1b[A", 0), std::vector<uint32_t>{});
  EXPECT_EQ(keys_of("\x1bOPc", 0), std::vector<uint32_t>{0x2E});
  EXPECT_EQ(keys_of("\x1b", 0), std::vector<uint32_t>{0x01});
  // Through check_input: a lone Escape reboots, an arrow does not.
  con.serial = {27, '[', 'D'};
  poll_all();
  con.serial = {27};
  EXPECT_THROW(poll_all(), console_test::Reset);
}

}  // namespace

// The input is chosen at start-up: the controller where it answers, else
// the serial console; a BIOS does not vouch for a controller either, on a
// legacy-free board.
class InputChoice : public ::testing::Test {
 protected:
  uint8_t status = 0;    // what port 0x64 reads
  bool answers = false;  // the command byte comes back on a read command
  int data_reads = 0;
  void SetUp() override {
    fake::reset();
    clear_screen_buf();
    serial_cons = 0;
    fake::in = [this](uint16_t port, int) -> uint32_t {
      if (port == 0x64) return status;
      if (port == 0x60) {
        data_reads++;
        status &= ~0x01;
        return 0x45;
      }
      if (port == 0x3FD) return 0x60;  // the UART idle, nothing received
      return 0xFF;
    };
    fake::out = [this](uint16_t port, uint32_t value, int) {
      if (port == 0x64 && value == 0x20 && answers) status |= 0x01;
    };
  }
  void TearDown() override {
    kbd_ctrl = 1;
    input_probed = 0;
    serial_cons = 0;
  }
};

TEST_F(InputChoice, TheControllerWhereItAnswersElseTheSerialLine) {
  const struct {
    uint8_t status;
    bool answers;
    bool found;
  } cases[] = {
      {0x1C, true, true},    // idle, answers the command
      {0x1D, true, true},    // a byte left from the firmware: read away first
      {0xFF, true, false},   // nothing decodes the port
      {0x1C, false, false},  // no answer in time
      {0x1E, true, false},   // input buffer never empties
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    status = c.status;
    answers = c.answers;
    for (bool bios : {false, true}) {
      SCOPED_TRACE(bios ? "BIOS start" : "UEFI start");
      serial_cons = 0;
      cprint(24, 66, "        ");
      choose_input(bios);
      EXPECT_EQ(kbd_ctrl, c.found);
      EXPECT_EQ(serial_cons, c.found ? 0 : 1);
      footer();
      // A BIOS start's footer stays as it always was where the keyboard is there.
      EXPECT_EQ(fake::at(24, 66, 8), !c.found ? " serial " : bios ? "        " : " PS/2   ");
    }
  }
}

TEST_F(InputChoice, WithoutTheControllerItsPortsAreNotReadForKeys) {
  status = 0xFF;
  choose_input(true);
  data_reads = 0;
  fake::log.clear();
  EXPECT_EQ(get_key(), 0u);
  wait_keyup();  // no release comes: returns at once
  EXPECT_EQ(data_reads, 0);
  for (const auto& a : fake::log) EXPECT_NE(a.port, 0x64) << "status read";
}
