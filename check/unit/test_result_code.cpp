// The result code: its line from the run's records (the counts, the BadRAM
// patterns as memmap= ranges, the rest counted), always within what a
// version-7 code holds; and the code on the cells, two modules a cell.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "acpi/smbios.h"
#include "console/qr.h"
#include "console/qr_screen.h"
#include "control/result_code.h"
#include "errors/badram.h"
#include "errors/error_state.h"
#include "fakes/fake_hw.h"
#include "startup/screen_cells.h"
#include "state/variables.h"
#include "zbar_reader.h"

namespace {

class ResultCode : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    memset(&variables, 0, sizeof variables);
    memset(&error_state, 0, sizeof error_state);
    high_errs = 0;
  }
  void patterns(std::vector<BadramPattern> p) {
    error_state.patn_count = (int32_t)p.size();
    for (size_t i = 0; i < p.size(); i++) error_state.patterns[i] = p[i];
  }
  std::string line(const char* verdict, uint32_t room = kQrMaxBytes + 1) {
    std::vector<char> out(room + 8, '#');
    uint32_t n = result_line(out.data(), room, verdict);
    EXPECT_EQ(out[n], 0);
    EXPECT_EQ(strlen(out.data()), n);
    return std::string(out.data(), n);
  }
};

constexpr uint32_t kWord = 0xFFFFFFFC;
const std::string kHead = "sievetron 1.50 result=fail passes=1 errors=5";

TEST_F(ResultCode, LineFromTheRunsRecords) {
  const struct {
    std::vector<BadramPattern> p;
    int32_t high;
    std::string tail;
  } cases[] = {
      {{}, 0, ""},
      // One word: its page.
      {{{0x1234560, kWord}}, 0, " memmap=4K$0x1234000"},
      // A block of 2 MB, and all of memory below 4 GB.
      {{{0x200000, 0xFFE00000}}, 0, " memmap=2M$0x200000"},
      {{{0, 0}}, 0, " memmap=4G$0x0"},
      // A clear page bit above a set one: two pages apart, in order.
      {{{0x100008, 0xFFFFDFFC}}, 0, " memmap=4K$0x100000,4K$0x102000"},
      // The patterns by their lowest page, whatever their order in the table.
      {{{0x3000000, kWord}, {0x10000, 0xFFFF0000}, {0x2000000, kWord}},
       0,
       " memmap=64K$0x10000,4K$0x2000000,4K$0x3000000"},
      // Words above 4 GB, which no pattern holds, as a count.
      {{{0x5000, kWord}}, 3, " above4g=3 memmap=4K$0x5000"},
  };
  v->pass_count = 1;
  error_state.err_count = 5;
  for (const auto& c : cases) {
    patterns(c.p);
    high_errs = c.high;
    EXPECT_EQ(line("fail"), kHead + c.tail);
  }
}

TEST_F(ResultCode, CountsAndVerdictAsGiven) {
  v->pass_count = -1;  // a new selection, before its first pass
  error_state.err_count = 2147483647;
  EXPECT_EQ(line("pass"), "sievetron 1.50 result=pass passes=0 errors=2147483647");
  // A verdict is one short word: blanks and control characters would cut
  // the line's fields apart.
  EXPECT_EQ(line("opt ions\x01"), "sievetron 1.50 result=opt?ions? passes=0 errors=2147483647");
  EXPECT_EQ(line(nullptr), "sievetron 1.50 result= passes=0 errors=2147483647");
  EXPECT_EQ(line("pass", 16), "sievetron 1.50 ");
  EXPECT_EQ(line("pass", 1), "");
}

// The machine's serial number as id=, after above4g= and before the ranges;
// none where the board left a placeholder.
TEST_F(ResultCode, SerialNumberAsTheMachinesId) {
  const struct {
    const char* serial;
    const char* id;  // "" for none
  } cases[] = {
      {"SN-0042", " id=SN-0042"},
      {"CZ 12 34", " id=CZ_12_34"},
      {"a?b", " id=a?b"},
      {"", ""},
      {"To Be Filled By O.E.M.", ""},
      {"to be filled by o.e.m.", ""},
      {"Not Specified", ""},
      {"Default string", ""},
      {"System Serial Number", ""},
      {"00000000", ""},
      {"0 0 0", ""},
      {"0000000A", " id=0000000A"},
  };
  v->pass_count = 1;
  error_state.err_count = 5;
  patterns({{0x5000, kWord}});
  high_errs = 3;
  for (const auto& c : cases) {
    strcpy(smbios.system.serial, c.serial);
    EXPECT_EQ(line("fail"), kHead + " above4g=3" + c.id + " memmap=4K$0x5000") << c.serial;
  }
  smbios = SmbiosInfo{};
}

TEST_F(ResultCode, LongListEndsInACountThatAddsUp) {
  // Ten patterns of 1024 scattered pages each: far more than the code holds.
  std::vector<BadramPattern> p;
  for (uint32_t i = 0; i < 10; i++) p.push_back({i << 28 | 0x1000, 0xF0555FFC});
  patterns(p);
  v->pass_count = 1;
  error_state.err_count = 5;
  for (uint32_t room : {kQrMaxBytes + 1, 80u, 60u}) {
    std::string l = line("fail", room);
    ASSERT_LE(l.size(), room - 1);
    size_t more = l.rfind(" +");
    ASSERT_NE(more, std::string::npos) << l;
    EXPECT_EQ(l.substr(l.size() - 5), " more") << l;
    uint32_t listed = 0;
    size_t at = l.find(" memmap=");
    if (at != std::string::npos) {
      listed = 1;
      for (size_t k = at; k < more; k++) listed += l[k] == ',';
    }
    EXPECT_EQ(listed + std::stoul(l.substr(more + 2)), 10u * 1024) << l;
  }
  static QrSymbol s;
  std::string l = line("fail");
  EXPECT_GT(l.size(), 106u);  // a version-7 code
  EXPECT_TRUE(qr_encode((const uint8_t*)l.data(), l.size(), kQrMaxVersion, -1, &s));
}

// The module a cell shows at its top (half 0) or bottom (half 1): lit is
// light.
bool lit(int32_t row, int32_t col, int32_t half) {
  uint8_t ch = screen_cells()[2 * (80 * row + col)];
  if (ch == 0xDB) return true;
  if (ch == 0xDF) return half == 0;
  if (ch == 0xDC) return half == 1;
  return false;
}

TEST_F(ResultCode, CodeOnTheCellsAndTheScreenBack) {
  static QrSymbol s;
  for (uint32_t len : {10u, 100u, 122u}) {
    SetUp();
    std::string text(len, 'x');
    ASSERT_TRUE(qr_encode((const uint8_t*)text.data(), len, kQrMaxVersion, -1, &s));
    std::vector<uint8_t> before(screen_cells(), screen_cells() + kCellBytes);
    before[0] = 'A';
    for (uint32_t i = 0; i < kCellBytes; i++) screen_cells()[i] = before[i];
    const char* lines[] = {"Result: fail", "Passes: 1"};
    qr_screen_show(s, lines, 2);
    // Above and below the symbol: 4 modules of quiet zone where 50 rows
    // leave room, 2 above a version 7.
    int32_t top = (50 - s.size) / 2, width = s.size + 2 * kQrQuiet;
    EXPECT_EQ(top, s.version == 7 ? 2 : s.version == 6 ? 4 : top);
    for (int32_t y = 0; y < 50; y++) {
      for (int32_t x = 0; x < width; x++) {
        bool light = !qr_dark(s, y - top, x - kQrQuiet);
        ASSERT_EQ(lit(y / 2, x, y % 2), light) << "module " << y << "," << x << " v" << s.version;
        uint8_t ch = screen_cells()[2 * (80 * (y / 2) + x)];
        EXPECT_TRUE(ch == 0xDB || ch == 0xDF || ch == 0xDC || ch == ' ') << (int)ch;
        EXPECT_EQ(screen_cells()[2 * (80 * (y / 2) + x) + 1], 0x0F);
      }
    }
    EXPECT_EQ(fake::at(2, width + 2, 12), "Result: fail");
    EXPECT_EQ(fake::at(3, width + 2, 12), "Passes: 1   ");
    EXPECT_EQ(fake::row(4).substr(width), std::string(80 - width, ' '));
    // The whole screen as a picture, nothing around it: the version 7
    // code reads with its 2 modules above.
    EXPECT_EQ(zbar_read(80, 50, [](int32_t y, int32_t x) { return !lit(y / 2, x, y % 2); }), text)
        << "version " << s.version;
    qr_screen_restore();
    EXPECT_EQ(std::vector<uint8_t>(screen_cells(), screen_cells() + kCellBytes), before);
  }
}

}  // namespace
