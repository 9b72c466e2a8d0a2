// The run's start line and the limits line: where the run tests, as byte
// addresses capped at the processor's reach, and a start line with a full
// map and long options that still carries it within a line's room.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "acpi/smbios.h"
#include "console/log_line.h"
#include "console/serial.h"
#include "control/boot_options.h"
#include "control/run_log.h"
#include "errors/error_state.h"
#include "fakes/fake_hw.h"
#include "startup/boot_info.h"
#include "state/variables.h"

namespace {

struct RunLog : ::testing::Test {
  std::string sent;
  void boot(const std::string& line) {
    fake::reset();
    memset(&boot_info, 0, sizeof boot_info);
    memset(&variables, 0, sizeof variables);
    memset(&error_state, 0, sizeof error_state);
    boot_info.source = kBootMultiboot;
    boot_info.flags = kMbInfoCmdline;
    strncpy(boot_info.cmdline, line.c_str(), kCmdlineMax - 1);
    boot_info.cmdline_len = (uint32_t)strlen(boot_info.cmdline);
    forget_options();
    apply_options_early();
    fake::in = [](uint16_t port, int) -> uint32_t { return port == 0x3FD ? 0x60 : 0xFF; };
    fake::out = [this](uint16_t port, uint32_t value, int) {
      if (port == 0x3F8) sent += (char)value;
    };
    serial_cons = 1;
    serial_log = 1;
    sent.clear();
  }
  std::string first_line() const { return sent.substr(0, sent.find("\r\n")); }
  void TearDown() override { smbios = SmbiosInfo{}; }
};

// Tables as full as they come: every string at its longest, the maker's
// with the quote and backslash a JSON string cannot hold bare.
void full_identity() {
  smbios = SmbiosInfo{};
  smbios.status = kSmbiosRead;
  strcpy(smbios.system.maker, "Maker \"quoted\" \\ 12345");
  strcpy(smbios.system.product, "PPPPPPPPPPPPPPPPPPPPPPP");
  strcpy(smbios.system.serial, "SSSSSSSSSSSSSSSSSSSSSSS");
  smbios.dimm_count = 2;
  smbios.dimms[0] = {0x1100, 0x1A, 9, 16u << 20, 3200, "DIMM_A1", "Mk", "PN-1", "S1"};
  smbios.dimms[1] = {0x1101, 0, 9, 0, 0, "DIMM_B1", "", "", ""};
}

std::string hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "\"0x%016llx\"", (unsigned long long)value);
  return text;
}

std::string tested(uint64_t lo, uint64_t hi) {
  return "\"tested\":[" + hex(lo) + "," + hex(hi) + "]";
}

struct Limits {
  const char* what;
  int16_t pae;
  uint32_t lower, upper;  // pages
  uint64_t lo, hi;        // bytes logged
};
const Limits kLimits[] = {
    {"the whole map", 0, 0, 0x2000, 0, 0x2000000},
    {"a lower limit", 0, 0x1000, 0x2000, 0x1000000, 0x2000000},
    {"above 4 GB without PAE", 0, 0x100, 0x140000, 0x100000, 0x100000000},
    {"above 4 GB with PAE", 1, 0, 0x140000, 0, 0x140000000},
    {"beyond the 64 GB reach", 1, 0x100000, 0x2000000, 0x100000000, 0x1000000000},
};

TEST_F(RunLog, StartLineCarriesTheTestedRangeLast) {
  for (const auto& c : kLimits) {
    boot("x log upper=32m");
    v->has_pae = c.pae;
    v->lower_limit = c.lower;
    v->upper_limit = c.upper;
    v->range_pages = 0x1f00;
    log_start();
    std::string line = first_line();
    ASSERT_EQ(line.rfind("{\"ev\":\"start\",", 0), 0u) << line;
    EXPECT_NE(line.find(",\"mem_kb\":31744,"), std::string::npos) << line;
    // After the options, as the keys a later version adds.
    std::string tail = ",\"options\":\"log upper=32m\"," + tested(c.lo, c.hi) + "}";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << c.what;
  }
}

TEST_F(RunLog, LimitsLineNamesTheNewRangeItsSizeAndThePass) {
  for (const auto& c : kLimits) {
    boot("x log");
    v->has_pae = c.pae;
    v->lower_limit = c.lower;
    v->upper_limit = c.upper;
    v->range_pages = 0x1000;
    v->pass_count = 3;
    log_limits();
    EXPECT_EQ(sent,
              "{\"ev\":\"limits\"," + tested(c.lo, c.hi) + ",\"mem_kb\":16384,\"pass\":3}\r\n")
        << c.what;
  }
  // Before the first pass the count may stand at -1 (a new selection).
  v->pass_count = -1;
  sent.clear();
  log_limits();
  EXPECT_NE(sent.find(",\"pass\":0}"), std::string::npos) << sent;
  // Without the log: nothing.
  serial_log = 0;
  sent.clear();
  log_limits();
  EXPECT_EQ(sent, "");
}

TEST_F(RunLog, AFullMapAndLongOptionsLeaveRoomForTheTestedRange) {
  std::string line = "x log";
  while (line.size() < 600) line += " pases=1234567890";
  boot(line);
  v->has_pae = 1;
  v->memmap_count = kMaxMemmap;
  for (int32_t i = 0; i < kMaxMemmap; i++) {
    v->memmap[i] = {0x100000u + 0x10000u * (uint32_t)i,
                    0x100000u + 0x10000u * (uint32_t)i + 0x8000};
    v->memmap_cut[i] = {0x100, 0x200};
  }
  v->lower_limit = 0x100000;
  v->upper_limit = 0x100000 + 0x10000 * kMaxMemmap;
  log_start();
  std::string start = first_line();
  EXPECT_LE(start.size() + 2, kLogLineMax);
  EXPECT_NE(start.find("[\"0x00000002f0000100\",\"0x00000002f7fffe00\"]]"), std::string::npos);
  std::string tail = "\"," + tested(0x100000000, 0x300000000) + "}";
  EXPECT_EQ(start.substr(start.size() - tail.size()), tail) << start;
}

TEST_F(RunLog, StartLineNamesTheMachineAndItsDevices) {
  boot("x log");
  full_identity();
  // A third, of a size the tables do not know: no size_kb.
  smbios.dimms[2] = {0x1102, 0x22, 9, kSmbiosUnknownSize, 0, "D\\3", "", "", ""};
  smbios.dimm_count = 3;
  log_start();
  std::string start = first_line();
  // The empty slot counts among the slots but is no device of the list.
  EXPECT_NE(start.find(",\"smbios\":\"read\",\"sys_maker\":\"Maker ?quoted? ? 12345\","
                       "\"sys_product\":\"PPPPPPPPPPPPPPPPPPPPPPP\","
                       "\"sys_serial\":\"SSSSSSSSSSSSSSSSSSSSSSS\",\"dimms\":3,\"dimm_list\":["
                       "{\"locator\":\"DIMM_A1\",\"size_kb\":16777216,\"type\":\"DDR4\","
                       "\"speed_mts\":3200,\"maker\":\"Mk\",\"part\":\"PN-1\",\"serial\":\"S1\"},"
                       "{\"locator\":\"D?3\",\"type\":\"DDR5\",\"speed_mts\":0,\"maker\":\"\","
                       "\"part\":\"\",\"serial\":\"\"}],\"options\":\"log\","),
            std::string::npos)
      << start;
}

TEST_F(RunLog, AFullMapLongOptionsAndAFullIdentityStillCarryTheTestedRange) {
  std::string line = "x log";
  while (line.size() < 600) line += " pases=1234567890";
  boot(line);
  full_identity();
  v->has_pae = 1;
  v->memmap_count = kMaxMemmap;
  for (int32_t i = 0; i < kMaxMemmap; i++) {
    v->memmap[i] = {0x100000u + 0x10000u * (uint32_t)i,
                    0x100000u + 0x10000u * (uint32_t)i + 0x8000};
    v->memmap_cut[i] = {0x100, 0x200};
  }
  v->lower_limit = 0x100000;
  v->upper_limit = 0x100000 + 0x10000 * kMaxMemmap;
  log_start();
  std::string start = first_line();
  EXPECT_LE(start.size() + 2, kLogLineMax);
  // No room for the device: counted, never cut in the middle.
  EXPECT_NE(start.find("\"dimms\":2,"), std::string::npos) << start;
  EXPECT_NE(start.find(",\"dimms_not_listed\":1,"), std::string::npos) << start;
  EXPECT_EQ(start.find("DIMM_A1"), std::string::npos) << start;
  std::string tail = "\"," + tested(0x100000000, 0x300000000) + "}";
  EXPECT_EQ(start.substr(start.size() - tail.size()), tail) << start;
}

}  // namespace
