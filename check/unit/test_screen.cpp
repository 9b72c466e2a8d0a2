// The fixed-width converters, the error-area scroll and the memory routines.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "console/serial.h"
#include "state/variables.h"
#include "fakes/fake_hw.h"

namespace {

// Each test starts from a reset fake screen and a cleared shadow copy, so a check can't pass on
// text left by an earlier test.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    clear_screen_buf();
    serial_cons = 0;
    slock = 0;
  }
};

struct DecimalCase {
  uint32_t value;
  int32_t width;
  int32_t left;
  const char* shown;  // what lands at column 10; "" for nothing
};

TEST_F(Screen, DprintFields) {
  // The width is a minimum: 1234 in width 2 prints whole. A ten-digit value or a width of 10
  // prints nothing at all.
  const DecimalCase cases[] = {
      {1234, 2, 0, "1234"},      {0, 5, 0, "    0"},       {0, 5, 1, "0    "},
      {7, 1, 0, "7"},            {42, 5, 0, "   42"},      {42, 5, 1, "42   "},
      {100, 3, 0, "100"},        {100, 3, 1, "100"},       {12345, 3, 1, "12345"},
      {999999999, 9, 0, "999999999"}, {1000000000, 5, 0, ""}, {5, 10, 0, ""},
      {10, 2, 1, "10"},          {9, 2, 1, "9 "},
  };
  for (const DecimalCase& c : cases) {
    fake::reset();
    clear_screen_buf();
    dprint(3, 10, c.value, c.width, c.left);
    // Padded to 20 columns, so a stray character after the field fails too.
    std::string expect = std::string(c.shown) + std::string(20 - strlen(c.shown), ' ');
    EXPECT_EQ(fake::at(3, 10, 20), expect) << c.value << " width " << c.width << " left " << c.left;
    EXPECT_EQ(fake::at(3, 0, 10), std::string(10, ' '));
  }
}

TEST_F(Screen, HexFields) {
  // Digits are also a minimum, zero-filled, and capped at 8: a request for 12 gives 00000005.
  const struct {
    uint32_t value;
    int32_t digits;
    const char* shown;
  } cases[] = {
      {0xABC, 8, "00000abc"}, {0, 1, "0"},         {0x1234, 2, "1234"},
      {0xA, 3, "00a"},        {0xFFFFFFFF, 2, "ffffffff"}, {0x5, 12, "00000005"},
      {0x80000000, 1, "80000000"},
  };
  for (const auto& c : cases) {
    fake::reset();
    hprint2(0, 0, c.value, c.digits);
    EXPECT_EQ(fake::at(0, 0, 12), c.shown + std::string(12 - strlen(c.shown), ' ')) << c.value;
  }
}

TEST_F(Screen, SizesWithUnits) {
  // Pages are 4 KB. 2499 pages are 9996K; 2500 would need five digits, so 10000K becomes 9.77M,
  // rounded to 10M.
  const struct {
    uint32_t pages;
    const char* shown;
  } cases[] = {
      {256, "1024K"},      {2499, "9996K"},    {2500, "  10M"},   {1048576, "4096M"},
      {16777216, "  64G"}, {0, "   0K"},       {2559743, "9999M"}, {2559744, "  10G"},
      // Page counts whose kilobytes or rounding sums pass 32 bits.
      {0x40000000, "4096G"}, {0x40000100, "4096G"}, {0xFFFFFFFF, "  16T"},
  };
  for (const auto& c : cases) {
    fake::reset();
    aprint(4, 40, c.pages);
    EXPECT_EQ(fake::at(4, 40, 5), c.shown) << c.pages;
  }
}

TEST_F(Screen, WritesCharactersOnlyAndFeedsTheShadowCopy) {
  fake::text[1] = 0x1F;
  cprint(0, 0, "Hi");
  EXPECT_EQ(fake::at(0, 0, 2), "Hi");
  // Odd bytes hold a cell's colour, which printing must leave as it was.
  EXPECT_EQ(fake::text[1], 0x1F);
  EXPECT_EQ(fake::text[3], 0x07);
  EXPECT_EQ(get_scrn_buf(0, 1), 'i');
}

TEST_F(Screen, ErrorAreaScrollsAfterTenLines) {
  v->err_line = 13;
  for (int i = 0; i < 10; i++) {
    // Scroll first, then print: the line number moves from 13 to 14 before the 0 lands, so rows 14
    // to 23 hold 0 to 9.
    scroll();
    dprint(v->err_line, 0, i, 2, 0);
  }
  EXPECT_EQ(v->err_line, 23);
  fake::text[2 * (80 * 20)] = 'x';
  fake::text[2 * (80 * 20) + 1] = 0x4F;  // a highlighted cell keeps its colour
  // With row 23 in use, the text moves up instead: the 0 drops out and the last row is blanked.
  scroll();
  EXPECT_EQ(v->err_line, 23);
  EXPECT_EQ(fake::at(14, 0, 2), " 1");
  EXPECT_EQ(fake::at(22, 0, 2), " 9");
  EXPECT_EQ(fake::row(23), std::string(80, ' '));
  EXPECT_EQ(fake::text[2 * (80 * 20) + 1], 0x4F);
  EXPECT_EQ(get_scrn_buf(22, 1), '9');
  EXPECT_EQ(get_scrn_buf(23, 1), ' ');
}

TEST_F(Screen, ItoaAndReverse) {
  char b[16];
  EXPECT_STREQ(itoa(b, 0), "0");
  EXPECT_STREQ(itoa(b, 25), "25");
  EXPECT_STREQ(itoa(b, -7), "-7");
  // Negating this value overflows 32 signed bits.
  EXPECT_STREQ(itoa(b, INT32_MIN), "-2147483648");
  char t[] = "abcd";
  reverse(t);
  EXPECT_STREQ(t, "dcba");
}

TEST_F(Screen, MemmoveOverlapsAndMemcmpSigns) {
  char a[] = "0123456789";
  // The target overlaps the source from above; copying upwards would give 0101010789.
  memmove(a + 2, a, 5);
  EXPECT_STREQ(a, "0101234789");
  char b[] = "0123456789";
  // Here the target lies below, and copying downwards would spoil it.
  memmove(b, b + 3, 5);
  EXPECT_STREQ(b, "3456756789");
  EXPECT_EQ(memcmp("abc", "abc", 3), 0);
  // Bytes compare as unsigned: as signed, 0xff would be -1 and sort before 1.
  EXPECT_LT(memcmp("ab\x01", "ab\xff", 3), 0);
  EXPECT_GT(memcmp("\xff", "\x01", 1), 0);
  EXPECT_EQ(memcmp("ax", "ay", 1), 0);
}

}  // namespace
