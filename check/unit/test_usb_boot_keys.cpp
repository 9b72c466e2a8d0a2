// A boot keyboard's reports as PS/2 key codes: the table, and presses and
// releases from the comparison of two reports.
#include <gtest/gtest.h>

#include <vector>

#include "console/keyboard.h"
#include "usb/boot_keys.h"

namespace {

TEST(UsbBootKeys, UsagesGiveTheirSet1Codes) {
  const struct {
    uint8_t usage;
    uint32_t code;
  } kTable[] = {
      {0x04, kKeyA},
      {0x06, kKeyC},
      {0x0E, kKeyK},
      {0x10, kKeyM},
      {0x13, kKeyP},
      {0x15, kKeyR},
      {0x1B, kKeyX},
      {0x1D, 0x2C},
      {0x1E, kKey1},
      {0x26, 0x0A},
      {0x27, kKey0},
      {0x28, kKeyEnter},
      {0x29, kKeyEsc},
      {0x2A, kKeyBackspace},
      {0x2C, kKeySpace},
      {0x2D, 0x0C},
      {0x38, 0x35},
      {0x3A, 0x3B},
      {0x44, 0x57},
      {0x45, 0x58},
      // None: no event, rollover, undefined, past F12, the keypad.
      {0x00, 0},
      {0x01, 0},
      {0x03, 0},
      {0x46, 0},
      {0x59, 0},
      {0xFF, 0},
  };
  // The cast makes a failure print the usage as a number; a uint8_t would be streamed as a
  // character.
  for (const auto& t : kTable) EXPECT_EQ(hid_usage_key(t.usage), t.code) << (int)t.usage;
}

// Runs one comparison and returns the codes in the order they were written. Short reports are
// padded with zeros, so {} stands for a report with nothing held. A negative result becomes the
// single value 0xDEAD, which keeps a refused report apart from one that gives no events.
std::vector<uint32_t> keys(std::vector<uint8_t> prev, std::vector<uint8_t> now) {
  prev.resize(kBootReportBytes);
  now.resize(kBootReportBytes);
  // The callee is given no size for this array, so kBootKeysMax has to cover the largest change
  // two reports can make.
  uint32_t out[kBootKeysMax];
  int32_t n = boot_report_keys(prev.data(), now.data(), out);
  if (n < 0) return {0xDEAD};
  return std::vector<uint32_t>(out, out + n);
}

// Whole vectors are compared, so order counts: releases come before presses, and a modifier before
// the letter sent with it. Byte 0 holds the modifier bits (0x02 left shift, 0x20 right shift, 0x88
// both GUI keys) and the usages start at byte 2.
TEST(UsbBootKeys, ReportsBecomePressesAndReleases) {
  const uint32_t up = kKeyUp;
  const struct {
    const char* what;
    std::vector<uint8_t> prev, now;
    std::vector<uint32_t> codes;
  } kCases[] = {
      {"nothing held, nothing pressed", {}, {}, {}},
      {"C pressed", {}, {0, 0, 0x06}, {kKeyC}},
      {"C held: no second press", {0, 0, 0x06}, {0, 0, 0x06}, {}},
      {"C released", {0, 0, 0x06}, {}, {kKeyC | up}},
      {"a second key while the first is held", {0, 0, 0x1E}, {0, 0, 0x1E, 0x1F}, {0x03}},
      {"the first key of two released: the other moves up a byte",
       {0, 0, 0x1E, 0x1F},
       {0, 0, 0x1F},
       {kKey1 | up}},
      {"release and press in one report", {0, 0, 0x29}, {0, 0, 0x28}, {kKeyEsc | up, kKeyEnter}},
      {"left shift with a letter", {}, {0x02, 0, 0x04}, {0x2A, kKeyA}},
      {"right shift released", {0x20}, {}, {0x36 | up}},
      {"GUI keys give nothing", {}, {0x88}, {}},
      {"a usage twice in one report is one key", {}, {0, 0, 0x2C, 0x2C}, {kKeySpace}},
      {"keypad and unknown usages give nothing", {}, {0, 0, 0x59, 0x03}, {}},
      {"rollover: the report is not taken", {0, 0, 0x06}, {0, 0, 1, 1, 1, 1, 1, 1}, {0xDEAD}},
      {"six keys at once",
       {},
       {0, 0, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
       {kKeyA, kKeyB, kKeyC, kKeyD, kKeyE, kKeyF}},
  };
  for (const auto& c : kCases) EXPECT_EQ(keys(c.prev, c.now), c.codes) << c.what;
}

// The most one report can change: every modifier and six keys out, every
// modifier and six others in (four modifiers have a set-1 code of their own).
TEST(UsbBootKeys, TheFullestChangeFitsTheRoom) {
  // The two reports share no usage, so none is taken as still held. From a to b, 4 modifier and 6
  // key releases plus 6 presses make 16 codes.
  std::vector<uint8_t> a = {0xFF, 0, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  std::vector<uint8_t> b = {0x00, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  EXPECT_EQ(keys(a, b).size(), 4u + 6u + 6u);
  EXPECT_EQ(keys(b, a).size(), 6u + 4u + 6u);
}

}  // namespace
