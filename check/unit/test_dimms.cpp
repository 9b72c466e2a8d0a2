// The memory devices in words (sizes, the start-up summary, the error
// line's short name) and the device named on an error's screen line and
// log line, only where the tables leave no doubt.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "acpi/smbios.h"
#include "console/screen.h"
#include "console/serial.h"
#include "errors/error.h"
#include "fakes/fake_hw.h"
#include "paging/windows.h"
#include "state/variables.h"
#include "sysinfo/dimms.h"

// Empty bodies: code under test that calls either of these comes straight back, with no effect on
// the result.
extern "C" void check_input() {}
extern "C" void poll_errors() {}

namespace {

// The defaults make a device that reads as DDR4-3200. A size of 0 stands for an empty slot. The
// locator is copied unbounded, so it must fit the field with its terminator; maker, part and
// serial stay empty.
SmbiosDimm dimm(uint16_t handle, uint32_t size_kb, const char* locator, uint8_t type = 0x1A,
                uint32_t speed = 3200) {
  SmbiosDimm d{};
  d.handle = handle;
  d.size_kb = size_kb;
  d.type = type;
  d.speed = speed;
  strcpy(d.locator, locator);
  return d;
}

// 4096 * kGb would wrap to 0 in 32 bits and read as an empty slot; the largest used here, 2048 *
// kGb, is 2^31 and fits.
constexpr uint32_t kGb = 1 << 20;  // in KB

// dimm_count is both the index and the final count. Nothing checks it against the array, so keep
// the lists short.
SmbiosInfo tables(std::initializer_list<SmbiosDimm> dimms, uint32_t status = kSmbiosRead) {
  SmbiosInfo s{};
  s.status = status;
  for (const SmbiosDimm& d : dimms) s.dimms[s.dimm_count++] = d;
  return s;
}

std::string summary(const SmbiosInfo& s) {
  char out[64];
  dimms_summary(s, out, sizeof out);
  return out;
}

TEST(Dimms, Summary) {
  const SmbiosDimm a = dimm(1, 16 * kGb, "A1"), b = dimm(2, 16 * kGb, "B1");
  const SmbiosDimm c = dimm(3, 8 * kGb, "C1"), empty = dimm(4, 0, "D1");
  SmbiosInfo many = tables({a, b});
  // Two devices listed and 32 more only counted give 34; the sizes of the 32 are not known, hence
  // "over 32G".
  many.dimms_more = 32;
  // Empty slots count neither as devices nor as a difference: 16G, empty, 16G is still "2 x 16G".
  // Mixed sizes are added up, 16 + 16 + 8 = 40G, but one unknown size drops the total and leaves
  // the bare count.
  const struct {
    const char* what;
    SmbiosInfo s;
    const char* text;
  } cases[] = {
      {"alike, empty slots left out", tables({a, empty, b}), "2 x 16G DDR4-3200"},
      {"mixed sizes", tables({a, b, c}), "3, 40G in all"},
      {"no type, no speed", tables({dimm(1, 128 * 1024, "DIMM 0", 0x07, 0)}), "1 x 128M RAM"},
      {"speed without a known type", tables({dimm(1, kGb, "X", 0x02, 800)}), "1 x 1G 800"},
      {"a size not known", tables({a, dimm(2, kSmbiosUnknownSize, "B")}), "2"},
      {"only empty slots", tables({empty}), "none listed"},
      {"damaged before any device", tables({}, kSmbiosDamaged), "SMBIOS damaged"},
      {"damaged after one", tables({a}, kSmbiosDamaged), "1 x 16G DDR4-3200 (damaged)"},
      {"beyond the room", many, "34, over 32G in all"},
      {"out of reach", tables({}, kSmbiosOutOfReach), "SMBIOS above 4G, not read"},
      {"none", tables({}, kSmbiosAbsent), "no SMBIOS tables"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.s), c.text) << c.what;
}

TEST(Dimms, SizesAndShortNames) {
  // A larger unit is used only when it divides evenly: 1536 * 1024 KB is one and a half GB and
  // stays 1536M, and 1025 KB stays in K.
  const struct {
    uint32_t kb;
    const char* text;
  } sizes[] = {{512, "512K"},
               {128 * 1024, "128M"},
               {1536 * 1024, "1536M"},
               {16 * kGb, "16G"},
               {2048 * kGb, "2T"},
               {1025, "1025K"},
               {kSmbiosUnknownSize, "?"},
               {0xFFFFFFFE, "4294967294K"}};
  for (const auto& c : sizes) {
    char out[16];
    dimm_size_text(c.kb, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.kb;
  }
  // The tag is what follows the last separator, cut to its last four characters: "ChannelB-DIMM1"
  // gives "DIMM1", then "IMM1". A locator ending in a separator gives an empty tag.
  const struct {
    const char* locator;
    const char* tag;
  } tags[] = {{"DIMM_A1", "A1"}, {"DIMM 0", "0"},       {"ChannelB-DIMM1", "IMM1"}, {"A1", "A1"},
              {"DIMM_", ""},     {"CPU0/CH1/D0", "D0"}, {"ABCDEFGH", "EFGH"},       {"", ""}};
  for (const auto& c : tags) {
    char out[5];
    dimm_tag(c.locator, out, sizeof out);
    EXPECT_STREQ(out, c.tag) << c.locator;
  }
}

// An error's screen line and log line on tables with one device in the
// first 16 MB and two interleaved ones above it.
class DimmOnError : public ::testing::Test {
 protected:
  std::string sent;
  void SetUp() override {
    fake::reset();
    clear_screen_buf();
    memset(&variables, 0, sizeof variables);
    v->err_line = 13;
    error_reset();
    paged_window = 1;
    slock = 0;
    smbios = tables({dimm(0x11, 16 * 1024, "DIMM_A1"), dimm(0x12, 16 * 1024, "DIMM_B1"),
                     dimm(0x13, 16 * 1024, "DIMM_C1")});
    smbios.ranges[0] = {0, (16 << 20) - 1, 0x11, 0, 0};
    // Both devices cover the same 32 MB, from 16 MB up to 48 MB, so an address there matches two
    // handles. Range ends are inclusive.
    smbios.ranges[1] = {16 << 20, (48 << 20) - 1, 0x12, 1, 2};
    smbios.ranges[2] = {16 << 20, (48 << 20) - 1, 0x13, 2, 2};
    smbios.range_count = 3;
    // 0x3FD is COM1's line status: 0x60 says the transmitter is empty and no byte has come in, so
    // sending never waits.
    fake::in = [](uint16_t port, int) -> uint32_t { return port == 0x3FD ? 0x60 : 0xFF; };
    fake::out = [this](uint16_t port, uint32_t value, int) {
      if (port == 0x3F8) sent += (char)value;
    };
    serial_cons = 1;
    serial_log = 1;
    // Last, so that a repeated SetUp also drops the previous case's output.
    sent.clear();
  }
  void TearDown() override {
    smbios = SmbiosInfo{};
    serial_cons = 0;
    serial_log = 0;
  }
};

TEST_F(DimmOnError, NamedOnlyWhereOneDeviceHoldsTheWord) {
  const struct {
    const char* what;
    uint32_t status;
    uint32_t addr;
    const char* chan;  // columns 72 to 75
    const char* log;   // the key at the line's end, "" for none
  } cases[] = {
      {"one device's range", kSmbiosRead, 0x00345678, "A1  ", ",\"dimm\":\"DIMM_A1\"}"},
      {"interleaved", kSmbiosRead, 0x01345678, "    ", ",\"kind\":\"word\"}"},
      {"above every range", kSmbiosRead, 0x03345678, "    ", ",\"kind\":\"word\"}"},
      {"damaged tables", kSmbiosDamaged, 0x00345678, "    ", ",\"kind\":\"word\"}"},
  };
  for (const auto& c : cases) {
    // The fixture runs SetUp once per test, not per case; the status is set after it because it
    // puts kSmbiosRead back.
    SetUp();
    smbios.status = c.status;
    error(c.addr, 0, 0x100);
    EXPECT_EQ(fake::row(14).substr(72, 4), c.chan) << c.what;
    std::string line = sent.substr(0, sent.find("\r\n"));
    // Without this a short line would make the subtraction below wrap and substr throw.
    ASSERT_GE(line.size(), strlen(c.log));
    EXPECT_EQ(line.substr(line.size() - strlen(c.log)), c.log) << c.what << ": " << line;
  }
}

}  // namespace
