// The report file: the lines kept with their checksums, and the writer that
// finds the file of its own build on a stick and writes nothing else: on
// the media the build wrote, and on small volumes made to fill up.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "console/report_lines.h"
#include "fake_stick.h"
#include "usb/report_file.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void keep(const std::string& line) {
  std::string sent = line + "}\r\n";
  capture_line(sent.data(), (uint32_t)sent.size());
}

// The lines of a written file: from the header's next sector to the first
// zero byte.
std::string file_text(const FakeStick& s, uint32_t header) {
  std::string text;
  for (size_t i = (header + 1) * 512u; i < s.disk.size() && s.disk[i]; i++) text += (char)s.disk[i];
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// A line's checksum holds: the CRC of everything before ,"crc".
bool sound(const std::string& line) {
  size_t key = line.rfind(",\"crc\":\"");
  if (key == std::string::npos || line.size() != key + kCrcKeyBytes + 1) return false;
  char want[9];
  snprintf(want, sizeof want, "%08x", crc32(line.data(), (uint32_t)key));
  return line.compare(key + 8, 8, want) == 0;
}

struct ReportTest : ::testing::Test {
  char saved_id[kBuildIdChars + 1];
  void SetUp() override {
    memcpy(saved_id, report_build_id, sizeof saved_id);
    report_reset();
    capture_clear();
    log_capture = 1;
    sticks.clear();
  }
  void TearDown() override {
    memcpy(report_build_id, saved_id, sizeof saved_id);
    stick = nullptr;
    sticks.clear();
    log_capture = 0;
  }
  void set_id(const std::string& id) { memcpy(report_build_id, id.data(), kBuildIdChars); }
};

TEST_F(ReportTest, LinesCarryTheirChecksumAndTestLinesAreLeftOut) {
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);  // the CRC-32 check value
  keep("{\"ev\":\"start\",\"version\":\"1.50\"");
  keep("{\"ev\":\"test\",\"test\":1");
  keep("{\"ev\":\"pass\",\"pass\":1");
  uint32_t n = 0, lost = 0;
  const char* text = capture_hold(&n, &lost);
  std::vector<std::string> lines = lines_of(std::string(text, n));
  EXPECT_EQ(lost, 0u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("{\"ev\":\"start\",\"version\":\"1.50\",\"crc\":\"", 0), 0u);
  EXPECT_TRUE(sound(lines[0]) && sound(lines[1]));
  // One flipped bit in the line, and its checksum no longer holds.
  std::string bad = lines[0];
  bad[10] ^= 0x04;
  EXPECT_FALSE(sound(bad));
}

TEST_F(ReportTest, AFullBufferCountsItsLostLinesAndStillTakesTheVerdict) {
  std::string filler = "{\"ev\":\"error\",\"addr\":\"" + std::string(200, '7') + "\"";
  for (int i = 0; i < 200; i++) keep(filler);
  EXPECT_GT(capture_lost(), 0u);
  keep("{\"ev\":\"verdict\",\"result\":\"fail\"");
  uint32_t n = 0, lost = 0;
  const char* kept = capture_hold(&n, &lost);
  std::string text(kept, n);
  EXPECT_GT(lost, 0u);
  EXPECT_LE(n, kCaptureBytes);
  EXPECT_NE(text.find("\"verdict\""), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // A line that comes while the writer holds the lines (an NMI's) is lost
  // and counted, never half-written into the lines being written.
  keep("{\"ev\":\"error\"");
  EXPECT_EQ(capture_lost(), 1u);
  capture_release();
  keep("{\"ev\":\"pass\"");
  kept = capture_hold(&n, &lost);
  EXPECT_EQ(lost, 1u);
  EXPECT_EQ(std::string(kept, n).rfind("{\"ev\":\"pass\"", 0), 0u);
}

// The media as the build wrote them: the image's identifier (from the image
// file, where mkimage put it) is the one in each medium's header.
struct Medium {
  const char* file;
};

class BuiltMedia : public ReportTest, public ::testing::WithParamInterface<Medium> {};

std::string image_build_id() {
  std::string syms = read_file(BUILD_DIR "/image.syms");
  size_t at = syms.find(" report_build_id\n");
  if (at == std::string::npos || at < 8) return "";
  uint32_t off = (uint32_t)std::stoul(syms.substr(at - 8, 8), nullptr, 16);
  std::string image = read_file(BUILD_DIR "/image.bin");
  return off + kBuildIdChars <= image.size() ? image.substr(off, kBuildIdChars) : "";
}

TEST_P(BuiltMedia, WritesOnlyInsideItsOwnFileAndReadsBack) {
  std::string image = read_file(std::string(BUILD_DIR "/") + GetParam().file);
  ASSERT_FALSE(image.empty());
  FakeStick dev(0);
  dev.disk.assign(image.begin(), image.end());
  dev.disk.resize((dev.disk.size() + 511) / 512 * 512);
  const std::vector<uint8_t> before = dev.disk;
  stick = &dev;
  std::string id = image_build_id();
  ASSERT_EQ(id.size(), kBuildIdChars);
  set_id(id);
  // The header as mkimage wrote it: find it the way a person would.
  std::string head = "{\"ev\":\"report\",\"build\":\"" + id + "\"";
  size_t found = image.find(head);
  ASSERT_NE(found, std::string::npos);
  ASSERT_EQ(found % 512, 0u);
  uint32_t header = (uint32_t)(found / 512), sectors = 2048;
  EXPECT_NE(image.find("\"sectors\":2048}", found), std::string::npos);

  keep("{\"ev\":\"start\",\"version\":\"1.50\"");
  keep("{\"ev\":\"error\",\"addr\":\"0x0000000000345678\",\"bits\":\"0x00000100\"");
  report_flush(false);
  ASSERT_EQ(report_state(), kReportBound);
  keep("{\"ev\":\"pass\",\"pass\":1");
  keep("{\"ev\":\"verdict\",\"result\":\"fail\"");
  report_flush(true);

  ASSERT_FALSE(dev.written.empty());
  for (uint32_t lba : dev.written) {
    EXPECT_GT(lba, header);
    EXPECT_LT(lba, header + sectors);
  }
  std::vector<std::string> lines = lines_of(file_text(dev, header));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("{\"ev\":\"start\"", 0), 0u);
  EXPECT_NE(lines[1].find("0x0000000000345678"), std::string::npos);
  EXPECT_EQ(lines[3].rfind("{\"ev\":\"verdict\"", 0), 0u);
  for (const std::string& l : lines) EXPECT_TRUE(sound(l)) << l;
  for (size_t i = 0; i < before.size(); i++) {
    if (i / 512 > header && i / 512 < header + sectors) continue;
    ASSERT_EQ(dev.disk[i], before[i]) << "byte " << i << " outside the file changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Media, BuiltMedia,
                         ::testing::Values(Medium{"sievetron-efi.img"}, Medium{"sievetron-usb.img"},
                                           Medium{"sievetron.iso"}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& c : n) {
                             if (!isalnum((unsigned char)c)) c = '_';
                           }
                           return n;
                         });

// A small FAT12 volume at block `vol` of a stick: one-sector clusters, the
// FATs at blocks 1 and 2, the root directory at 3, data from block 4, and
// REPORT.TXT at cluster `cluster` with a header naming `sectors`.
const std::string kId = "0123456789abcdef0123456789abcdef";
struct Damage {
  int32_t at_lie = 0;         // the header names another place
  bool deleted = false;       // the root entry is deleted
  bool other_size = false;    // the entry's size is not the header's
  bool broken_chain = false;  // the file's clusters are not one run
};

void set_fat12(uint8_t* fat, uint32_t c, uint32_t value) {
  uint8_t* p = fat + c + c / 2;
  if (c & 1) {
    p[0] = (uint8_t)((p[0] & 0x0F) | (value << 4 & 0xF0));
    p[1] = (uint8_t)(value >> 4);
  } else {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)((p[1] & 0xF0) | (value >> 8 & 0x0F));
  }
}

uint32_t small_volume(FakeStick& s, uint32_t vol, const std::string& id, uint32_t sectors,
                      uint32_t cluster = 2, Damage damage = {}) {
  uint8_t* b = &s.disk[vol * 512u];
  b[11] = 0x00, b[12] = 0x02;  // bytes per sector
  b[13] = 1;                   // sectors per cluster
  b[14] = 1;                   // reserved
  b[16] = 2;                   // FATs
  b[17] = 16;                  // root entries: one sector
  b[19] = 200;                 // sectors (a smaller stick ends before)
  b[22] = 1;                   // sectors per FAT
  uint32_t at = 4 + (cluster - 2);
  std::string header = "{\"ev\":\"report\",\"build\":\"" + id +
                       "\",\"at\":" + std::to_string((int32_t)at + damage.at_lie) +
                       ",\"sectors\":" + std::to_string(sectors) + "}";
  memcpy(&s.disk[(vol + at) * 512u], header.data(), header.size());
  uint8_t* entry = &s.disk[(vol + 3) * 512u];
  memcpy(entry, "REPORT  TXT", 11);
  if (damage.deleted) entry[0] = 0xE5;
  entry[11] = 0x20;
  entry[26] = (uint8_t)cluster, entry[27] = (uint8_t)(cluster >> 8);
  uint32_t size = (sectors + (damage.other_size ? 1 : 0)) * 512u;
  memcpy(entry + 28, &size, 4);
  for (uint32_t f = 1; f <= 2; f++) {
    uint8_t* fat = &s.disk[(vol + f) * 512u];
    for (uint32_t c = cluster; c < cluster + sectors; c++) {
      uint32_t next = c + 1 < cluster + sectors ? c + 1 : 0xFFF;
      if (damage.broken_chain && c == cluster) next = cluster + 2;
      set_fat12(fat, c, next);
    }
  }
  return vol + at;
}

TEST_F(ReportTest, AForeignOrMisplacedHeaderGetsNoWrite) {
  struct Case {
    const char* name;
    std::string id;
    uint32_t sectors;
    Damage damage;
  } cases[] = {
      {"another build's", "fedcba9876543210fedcba9876543210", 8, {}},
      {"a header that names another place", kId, 8, {.at_lie = 1}},
      {"a length beyond the volume", kId, 1000, {}},
      {"a length without room for a line", kId, 1, {}},
      {"a file deleted since", kId, 8, {.deleted = true}},
      {"a directory entry of another size", kId, 8, {.other_size = true}},
      {"clusters that are not one run", kId, 8, {.broken_chain = true}},
  };
  set_id(kId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStick dev(64);
    stick = &dev;
    report_reset();
    small_volume(dev, 0, c.id, c.sectors, 2, c.damage);
    keep("{\"ev\":\"start\"");
    report_flush(false);
    report_flush(true);
    EXPECT_EQ(report_state(), kReportLooking);
    EXPECT_TRUE(dev.written.empty());
    capture_clear();
  }
  // An image that the builder did not give an identifier writes nowhere,
  // not even into a file that carries the same placeholder.
  set_id(std::string(kBuildIdChars, '0'));
  FakeStick dev(64);
  stick = &dev;
  report_reset();
  small_volume(dev, 0, std::string(kBuildIdChars, '0'), 8);
  keep("{\"ev\":\"start\"");
  report_flush(true);
  EXPECT_TRUE(dev.written.empty());
}

TEST_F(ReportTest, OfTwoSticksOnlyTheOneWithThisBuildsFileIsWritten) {
  set_id(kId);
  FakeStick other(64), ours(4096);
  small_volume(other, 0, "fedcba9876543210fedcba9876543210", 8);
  // Ours is partitioned: its volume starts at block 2048.
  ours.disk[510] = 0x55, ours.disk[511] = 0xAA;
  ours.disk[446 + 4] = 0x0E;
  ours.disk[446 + 9] = 2048 >> 8;
  uint32_t header = small_volume(ours, 2048, kId, 8, 5);
  sticks = {&other, &ours};
  keep("{\"ev\":\"start\"");
  report_flush(true);
  EXPECT_TRUE(other.written.empty());
  ASSERT_EQ(ours.written, (std::vector<uint32_t>{header + 1}));
}

TEST_F(ReportTest, AFullFileSaysSoInItsLastLineAndKeepsTheVerdict) {
  set_id(kId);
  FakeStick dev(64);
  stick = &dev;
  uint32_t sectors = 5;  // four sectors of lines, the last two the reserve
  uint32_t header = small_volume(dev, 0, kId, sectors);
  std::string error =
      "{\"ev\":\"error\",\"addr\":\"0x0000000000345678\",\"n\":\"" + std::string(40, 'x') + "\"";
  for (int pass = 0; pass < 4; pass++) {
    for (int i = 0; i < 6; i++) keep(error);
    report_flush(false);
  }
  keep("{\"ev\":\"verdict\",\"result\":\"fail\"");
  report_flush(true);
  for (uint32_t lba : dev.written) {
    EXPECT_GT(lba, header);
    EXPECT_LT(lba, header + sectors);
  }
  std::vector<std::string> lines = lines_of(file_text(dev, header));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back().rfind("{\"ev\":\"report_full\",\"lost\":", 0), 0u) << lines.back();
  EXPECT_EQ(lines[lines.size() - 2].rfind("{\"ev\":\"verdict\"", 0), 0u);
  for (const std::string& l : lines) EXPECT_TRUE(sound(l)) << l;
  // The lines before the verdict are the run's first ones, whole.
  EXPECT_EQ(lines[0].rfind("{\"ev\":\"error\"", 0), 0u);
  EXPECT_LE(file_text(dev, header).size(), (sectors - 1) * 512u);
}

TEST_F(ReportTest, AFileNoLargerThanTheReserveHoldsTheVerdictAlone) {
  set_id(kId);
  FakeStick dev(64);
  stick = &dev;
  uint32_t header = small_volume(dev, 0, kId, 2);
  keep("{\"ev\":\"start\",\"version\":\"1.50\"");
  report_flush(false);
  keep("{\"ev\":\"verdict\",\"result\":\"pass\"");
  report_flush(true);
  for (uint32_t lba : dev.written) EXPECT_EQ(lba, header + 1);
  std::vector<std::string> lines = lines_of(file_text(dev, header));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("{\"ev\":\"report_full\",\"lost\":1,", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("{\"ev\":\"verdict\"", 0), 0u);
  EXPECT_EQ(lines[2].rfind("{\"ev\":\"report_full\",\"lost\":1,", 0), 0u);
}

TEST_F(ReportTest, AWriteThatDoesNotReadBackStopsTheWriting) {
  set_id(kId);
  FakeStick dev(64);
  stick = &dev;
  small_volume(dev, 0, kId, 8);
  dev.drop_writes = true;
  keep("{\"ev\":\"start\"");
  report_flush(false);
  EXPECT_EQ(report_state(), kReportBroken);
  size_t tried = dev.written.size();
  EXPECT_EQ(tried, 1u);
  keep("{\"ev\":\"verdict\"");
  report_flush(true);
  EXPECT_EQ(dev.written.size(), tried);
}

TEST_F(ReportTest, ABrokenBootSectorIsNoVolume) {
  set_id(kId);
  FakeStick dev(64);
  stick = &dev;
  small_volume(dev, 0, kId, 8);
  struct Case {
    uint32_t offset;
    uint8_t value;
  } cases[] = {{11, 0x01}, {12, 0x08}, {13, 0}, {13, 3}, {16, 0}, {16, 9}, {22, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    FakeStick copy = dev;
    copy.disk[c.offset] = c.value;
    if (c.offset == 22) copy.disk[36] = 0;  // no FAT32 size either
    stick = &copy;
    report_reset();
    keep("{\"ev\":\"start\"");
    report_flush(true);
    EXPECT_TRUE(copy.written.empty());
    capture_clear();
  }
}

}  // namespace

namespace {

TEST_F(ReportTest, LinesLostBeforeTheFlushAreToldInTheFile) {
  set_id(kId);
  FakeStick dev(4096);
  stick = &dev;
  uint32_t header = small_volume(dev, 0, kId, 180);
  std::string filler = "{\"ev\":\"error\",\"addr\":\"" + std::string(200, '7') + "\"";
  for (int i = 0; i < 200; i++) keep(filler);
  uint32_t lost = capture_lost();
  ASSERT_GT(lost, 0u);
  report_flush(false);
  std::vector<std::string> lines = lines_of(file_text(dev, header));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("{\"ev\":\"report_lost\",\"lines\":" + std::to_string(lost) + ",", 0),
            0u)
      << lines[0];
  EXPECT_TRUE(sound(lines[0]));
  EXPECT_EQ(lines.size(), 201 - lost);
}

}  // namespace
