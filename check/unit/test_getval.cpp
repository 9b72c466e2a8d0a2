// Number entry: digits, bases, unit suffixes and the field's limits.
#include <gtest/gtest.h>

#include "config/menu.h"
#include "console/keyboard.h"
#include "console_fixture.h"
#include "state/variables.h"

extern "C" MenuOutcome get_config() { return {}; }

namespace {

using console_test::Console;

// Set-1 make codes of the keys a case types.
uint8_t key_of(char c) {
  const char* digits = "1234567890";
  for (int i = 0; digits[i]; i++) {
    if (c == digits[i]) return (uint8_t)(0x02 + i);
  }
  switch (c) {
    case 'a':
      return 0x1E;
    case 'b':
      return 0x30;
    case 'c':
      return 0x2E;
    case 'd':
      return 0x20;
    case 'e':
      return 0x12;
    case 'f':
      return 0x21;
    case 'k':
      return 0x25;
    case 'm':
      return 0x32;
    case 'g':
      return 0x22;
    case 'p':
      return 0x19;
    case 't':
      return 0x14;
    case 'x':
      return 0x2D;
    case '<':
      return 0x0E;  // Backspace
    case '\n':
      return 0x1C;
    case '?':
      return 0x3B;  // F1: no meaning here
    case '^':
      return 0x01;  // Escape
  }
  ADD_FAILURE() << "no key for " << c;
  return 0;
}

struct Case {
  const char* typed;  // keys in order; '<' Backspace, '\n' Enter
  int32_t shift;
  uint32_t result;
  const char* field;  // what the field shows at the end
};

class Getval : public ::testing::Test {
 protected:
  Console con;
  void SetUp() override { con.install(); }
  void type(const char* keys) {
    con.keys.push_back(0x9C);  // release of the key that opened the prompt
    for (const char* k = keys; *k; k++) con.tap(key_of(*k));
  }
};

TEST_F(Getval, KeySequencesAndUnits) {
  const Case cases[] = {
      {"16m\n", 12, 4096, "16m"},
      {"4096p\n", 12, 4096, "4096p"},
      {"0x1000000\n", 12, 4096, "0x1000000"},
      {"1g\n", 12, 262144, "1g"},
      {"100\n", 12, 0, "100"},
      {"09\n", 0, 0, "0"},  // octal: 9 refused
      {"017\n", 0, 15, "017"},
      {"0xff\n", 0, 255, "0xff"},
      {"x0xff\n", 0, 255, "0xff"},  // an X first is ignored
      {"1x2\n", 0, 12, "12"},
      {"ab12\n", 0, 12, "12"},         // hex letters only in base 16
      {"12m5\n", 0, 12 << 20, "12m"},  // nothing follows a suffix
      {"12m<\n", 0, 12, "12"},
      {"\n?7\n", 0, 7, "7"},  // Enter on an empty field, an unknown key
      {"4k\n", 0, 4096, "4k"},
      {"4k\n", 12, 1, "4k"},
      {"1p\n", 0, 4096, "1p"},
      {"2t\n", 12, 0x20000000, "2t"},
      {"1t5\n", 12, 0x10000000, "1t"},
      // Results beyond 32 bits saturate instead of wrapping.
      {"0x100000000\n", 12, 0x100000, "0x100000000"},
      {"5000g\n", 0, 0xFFFFFFFF, "5000g"},
      {"4294967296\n", 0, 0xFFFFFFFF, "4294967296"},
      {"16777216000\n", 12, 4096000, "16777216000"},
      {"999999999999999\n", 12, 0xFFFFFFFF, "999999999999999"},
  };
  for (const Case& c : cases) {
    con.install();
    type(c.typed);
    EXPECT_EQ(getval(20, 30, c.shift), c.result) << c.typed;
    std::string shown = c.field + std::string(15 - strlen(c.field), ' ');
    EXPECT_EQ(fake::at(20, 30, 15), shown) << c.typed;
    EXPECT_EQ(fake::at(20, 45, 5), "     ") << c.typed;
  }
}

TEST_F(Getval, EnterOnAnEmptyFieldKeepsItOpen) {
  type("\n");
  EXPECT_THROW(getval(20, 30, 0), console_test::KeysRanOut);
}

TEST_F(Getval, AFullFieldRefusesASixteenthCharacter) {
  fake::text[2 * (80 * 20 + 45)] = '|';  // the cell right after the field
  type("1234567890123456\n");
  EXPECT_EQ(getval(20, 30, 0), 0xFFFFFFFFu);
  EXPECT_EQ(fake::at(20, 30, 16), "123456789012345|");
  EXPECT_EQ(get_scrn_buf(20, 45), ' ');
}

TEST_F(Getval, ANarrowFieldStopsAtItsWidth) {
  fake::text[2 * (80 * 12 + 46)] = '|';
  type("0x000000a\n");
  EXPECT_EQ(getval_field(12, 40, 0, 6), 0u);
  EXPECT_EQ(fake::at(12, 40, 7), "0x0000|");
}

TEST_F(Getval, LRedrawsTheTerminalAndTypesNothing) {
  serial_cons = 1;
  con.sent.clear();
  con.serial = {0, '1', 12, '2', '\r'};  // wait_keyup's one poll takes the 0
  EXPECT_EQ(getval(20, 30, 0), 12u);
  EXPECT_NE(con.sent.find("\x1b[25;1H"), std::string::npos);
}

TEST_F(Getval, EscapeLeavesTheFieldAndTheValueAlone) {
  for (const char* typed : {"^", "12^", "0x1f^", "16m^", "\n^"}) {
    con.install();
    type(typed);
    con.tap(0x02);  // a key for whoever reads next
    uint32_t value = 77;
    EXPECT_FALSE(read_number(14, 25, 12, 15, &value)) << typed;
    EXPECT_EQ(value, 77u) << typed;
    // Escape's release was taken with it, the next key was not.
    EXPECT_EQ(con.keys, (std::deque<uint8_t>{0x02, 0x82})) << typed;
  }
  // The callers that take a plain number see 0: "leave as it is".
  con.install();
  type("5^");
  EXPECT_EQ(getval(20, 30, 0), 0u);
  con.install();
  type("5^");
  EXPECT_EQ(getval_field(12, 40, 0, 6), 0u);
}

TEST_F(Getval, EscapeFromTheTerminalLeavesTheFieldToo) {
  serial_cons = 1;
  v->has_tsc = 0;  // no counter: the byte after Escape is awaited at once
  uint32_t value = 77;
  con.serial = {0, '1', '2', 27};
  EXPECT_FALSE(read_number(14, 25, 12, 15, &value));
  EXPECT_EQ(value, 77u);
  // An arrow key typed into the field is no Escape, and types nothing.
  con.serial = {0, '1', 27, '[', 'D', '2', '\r'};
  EXPECT_TRUE(read_number(14, 25, 0, 15, &value));
  EXPECT_EQ(value, 12u);
}

}  // namespace
