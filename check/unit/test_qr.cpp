// The QR code encoder against the symbol rules' own numbers: the check
// codewords of the worked example, the format and version information, the
// capacities; a whole symbol module for module; and symbols of every
// version and mask read back by an independent decoder (zbarimg).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/qr.h"
#include "zbar_reader.h"

namespace {

TEST(Qr, CheckCodewordsOfTheWorkedExample) {
  // "01234567" at version 1-M: 16 data codewords, 10 check codewords.
  const uint8_t data[16] = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                            0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
  const uint8_t want[10] = {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
  uint8_t ecc[10];
  qr_ecc(data, 16, 10, ecc);
  EXPECT_EQ(0, memcmp(ecc, want, 10));
}

TEST(Qr, FormatAndVersionInformation) {
  // Level M, masks 0 to 7, as the symbol rules' table lists them.
  const uint32_t want[8] = {0x5412, 0x5125, 0x5E7C, 0x5B4B, 0x45F9, 0x40CE, 0x4F97, 0x4AA0};
  for (int32_t mask = 0; mask < 8; mask++) EXPECT_EQ(qr_format_bits(mask), want[mask]) << mask;
  EXPECT_EQ(qr_version_bits(7), 0x07C94u);
}

TEST(Qr, CapacityChoosesTheVersion) {
  const uint32_t capacity[] = {0, 14, 26, 42, 62, 84, 106, 122, 0};
  for (int32_t v = 0; v <= 8; v++) EXPECT_EQ(qr_capacity(v), capacity[v]) << v;
  static QrSymbol s;
  uint8_t text[kQrMaxBytes + 1];
  memset(text, 'a', sizeof text);
  struct {
    uint32_t len;
    int32_t max_version, version;
  } cases[] = {{0, 7, 1},   {14, 7, 1},  {15, 7, 2}, {106, 7, 6}, {107, 7, 7}, {122, 7, 7},
               {123, 7, 0}, {107, 6, 0}, {15, 1, 0}, {5, 0, 0},   {122, 40, 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(qr_encode(text, c.len, c.max_version, -1, &s), c.version != 0) << c.len;
    EXPECT_EQ(s.version, c.version) << c.len;
    if (c.version) EXPECT_EQ(s.size, 17 + 4 * c.version);
  }
}

TEST(Qr, WholeSymbolModuleForModule) {
  // "sievetron" at version 1-M with mask 3, as an independent encoder
  // draws it.
  static const char* const want[21] = {
      "#######.#####.#######", "#.....#.#####.#.....#", "#.###.#...##..#.###.#",
      "#.###.#.##.#..#.###.#", "#.###.#..###..#.###.#", "#.....#..####.#.....#",
      "#######.#.#.#.#######", "........#.###........", "#.##.###.####.#..#.##",
      "####.#.##########...#", ".#..#.#.####.#.#...##", "#.#....#..##.....#..#",
      "###...#..##.#.##.....", "........####.#.##..#.", "#######.##########...",
      "#.....#.###....#.###.", "#.###.#.....#.##..#..", "#.###.#.#..#..##.#.#.",
      "#.###.#.#...#.#......", "#.....#..##..#.#....#", "#######.#.#..#.##.#..",
  };
  static QrSymbol s;
  ASSERT_TRUE(qr_encode((const uint8_t*)"sievetron", 9, 7, 3, &s));
  for (int32_t y = 0; y < 21; y++) {
    std::string row;
    for (int32_t x = 0; x < 21; x++) row += qr_dark(s, y, x) ? '#' : '.';
    EXPECT_EQ(row, want[y]) << "row " << y;
  }
  EXPECT_FALSE(qr_dark(s, -1, 0));
  EXPECT_FALSE(qr_dark(s, 0, 21));
}

TEST(Qr, ChosenMaskHasTheLeastPenalty) {
  static QrSymbol best, other;
  const char* text = "sievetron 1.50 result=fail passes=1 errors=3";
  ASSERT_TRUE(qr_encode((const uint8_t*)text, strlen(text), 7, -1, &best));
  uint32_t least = qr_penalty(best);
  for (int32_t mask = 0; mask < 8; mask++) {
    ASSERT_TRUE(qr_encode((const uint8_t*)text, strlen(text), 7, mask, &other));
    EXPECT_LE(least, qr_penalty(other)) << mask;
  }
}

// zbarimg's reading of the symbol with a quiet zone of 4 modules.
std::string decoded(const QrSymbol& s) {
  return zbar_read(s.size + 8, s.size + 8,
                   [&s](int32_t y, int32_t x) { return qr_dark(s, y - 4, x - 4); });
}

TEST(Qr, EveryVersionAndMaskDecodes) {
  static QrSymbol s;
  std::string pool;
  for (int32_t i = 0; pool.size() < kQrMaxBytes; i++)
    pool += "memmap=4K$0x" + std::to_string(i) + ",";
  for (int32_t v = 1; v <= kQrMaxVersion; v++) {
    // The fullest line of each version on two masks, every mask once at
    // least, and on the mask the encoder picks.
    std::string text = pool.substr(0, qr_capacity(v));
    for (int32_t mask : {v - 1, 8 - v, -1}) {
      ASSERT_TRUE(qr_encode((const uint8_t*)text.data(), text.size(), 7, mask, &s));
      EXPECT_EQ(s.version, v);
      EXPECT_EQ(decoded(s), text) << "version " << v << " mask " << mask;
    }
  }
}

}  // namespace
