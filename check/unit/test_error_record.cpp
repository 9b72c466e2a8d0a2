// One record per failure and its sinks: the fold rule that the screen's
// Count column and the log's count share, every kind reaching each sink
// that takes it once, and the screen's badram= list against the one the
// report tool builds from the log of the same errors.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/report_lines.h"
#include "console/screen.h"
#include "console/serial.h"
#include "errors/badram.h"
#include "errors/error.h"
#include "errors/error_log.h"
#include "errors/error_state.h"
#include "fakes/fake_hw.h"
#include "paging/windows.h"
#include "state/variables.h"

// Stand-ins for the keyboard handler and the ECC poll.
extern "C" void check_input() {}
extern "C" void poll_errors() {}

namespace {

constexpr uint16_t kUartData = 0x3F8, kUartStatus = 0x3FD;
constexpr uint32_t kTransmitterEmpty = 0x60;

// The log as it goes out of the serial port.
std::string wire;

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::in = [](uint16_t port, int) -> uint32_t {
      return port == kUartStatus ? kTransmitterEmpty : 0xFF;
    };
    fake::out = [](uint16_t port, uint32_t value, int) {
      if (port == kUartData) wire += (char)value;
    };
    wire.clear();
    clear_screen_buf();
    // The terminal stays quiet while the log is on: the wire holds lines.
    serial_cons = 1;
    serial_log = 1;
    slock = 0;
    memset(&variables, 0, sizeof variables);
    memset(&error_state, 0, sizeof error_state);
    v->err_line = 13;
    error_reset();
    log_errors_reset();
    beepmode = 0;
    paged_window = 1;
  }
};

std::vector<std::string> log_lines() {
  std::vector<std::string> out;
  for (size_t i = 0, e; i < wire.size(); i = e + 2) {
    e = wire.find("\r\n", i);
    if (e == std::string::npos) e = wire.size();
    out.push_back(wire.substr(i, e - i));
  }
  return out;
}

// The number after "key": in a log line; -1 without the key.
int64_t value_of(const std::string& line, const char* key) {
  size_t at = line.find(std::string("\"") + key + "\":");
  if (at == std::string::npos) return -1;
  return strtoll(line.c_str() + at + strlen(key) + 3, nullptr, 10);
}

// One report of a case: which entry point, the view address, the data and
// the slice seen at 2 to 4 GB.
// The data reports first: their lines have a Count column.
enum What { kErr, kMv, kAd1, kAd2, kPar, kEcc };
struct Report {
  What what;
  uint32_t addr;
  uint32_t good = 0;
  uint32_t bad = 1;
  uint32_t window = 1;
};

void send(const Report& r) {
  paged_window = r.window;
  switch (r.what) {
    case kErr:
      error(r.addr, r.good, r.bad);
      break;
    case kMv:
      mv_error(r.addr, r.good, r.bad);
      break;
    case kAd1:
      ad_err1(r.addr, 0x40, r.bad, r.good);
      break;
    case kAd2:
      ad_err2(r.addr, r.bad);
      break;
    case kPar:
      parity_err(r.addr, 0);
      break;
    case kEcc:
      print_ecc_err(r.addr >> 12, r.addr & 0xFFF, 0, 0x12, 0);
      break;
  }
}

// "The same error as the last one": the same physical word, the same bits,
// one data report right after the other.  The log's count and the screen's
// Count column are the one answer; a line is new exactly when the count
// starts at 1.
TEST_F(Record, FoldRuleIsOneForTheScreenAndTheLog) {
  const struct {
    const char* name;
    std::vector<Report> reports;
    std::vector<int64_t> counts;  // the log's count per report; -1: no count (ECC)
  } cases[] = {
      {"repeats", {{kErr, 0x1000}, {kErr, 0x1000}, {kErr, 0x1000, 0xF0, 0xF1}}, {1, 2, 3}},
      {"other bits", {{kErr, 0x1000}, {kErr, 0x1000, 0, 2}, {kErr, 0x1000, 0, 2}}, {1, 1, 2}},
      {"other word", {{kErr, 0x1000}, {kErr, 0x1004}, {kErr, 0x1000}}, {1, 1, 1}},
      {"one view address, two words",
       {{kErr, 0x88000100, 0, 1, 1}, {kErr, 0x88000100, 0, 1, 2}, {kErr, 0x88000100, 0, 1, 2}},
       {1, 1, 2}},
      {"an ECC event between", {{kErr, 0x1000}, {kEcc, 0x7000}, {kErr, 0x1000}}, {1, -1, 1}},
      {"parity between", {{kErr, 0x1000}, {kPar, 0x1000}, {kErr, 0x1000}}, {1, 1, 1}},
      {"moves never fold", {{kMv, 0x5008}, {kMv, 0x5008}, {kErr, 0x5008}}, {1, 1, 1}},
      {"nor own-address words", {{kAd2, 0x3004, 0, 0x3000}, {kAd2, 0x3004, 0, 0x3000}}, {1, 1}},
      {"nor disturbed ones",
       {{kAd1, 0x2000}, {kAd1, 0x2000}, {kErr, 0x2000, 0, 0x2040}},
       {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SetUp();
    for (size_t i = 0; i < c.reports.size(); i++) {
      int32_t row = v->err_line;
      send(c.reports[i]);
      std::string last = log_lines().back();
      EXPECT_EQ(value_of(last, "count"), c.counts[i]) << c.name << " #" << i << " " << last;
      bool folded = c.counts[i] > 1;
      EXPECT_EQ(v->err_line, folded ? row : row + 1) << c.name << " #" << i;
      // The lines with a Count column: the data reports.
      if (c.reports[i].what <= kAd2) {
        EXPECT_EQ(fake::at(v->err_line, 66, 5), std::string(4, ' ') + std::to_string(c.counts[i]))
            << c.name << " #" << i;
      }
    }
  }
}

// Each kind once through every sink that takes it: one count, one log line
// of its kind, one screen line, and the BadRAM table for the kinds whose
// words it takes.
TEST_F(Record, EachKindReachesEachSinkOnce) {
  const struct {
    Report report;
    const char* ev;
    const char* kind;  // the log's kind, none for ECC
    int32_t patterns;
  } cases[] = {
      {{kErr, 0x2000}, "error", "word", 1},    {{kAd2, 0x2000}, "error", "address", 1},
      {{kAd1, 0x2000}, "error", "disturb", 0}, {{kMv, 0x2000}, "error", "move", 0},
      {{kPar, 0x2000}, "error", "parity", 0},  {{kEcc, 0x2000}, "ecc", nullptr, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    send(c.report);
    EXPECT_EQ(error_state.err_count, 1) << c.ev;
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u) << c.ev;
    EXPECT_EQ(lines[0].find(std::string("{\"ev\":\"") + c.ev + "\""), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\"addr\":\"0x0000000000002000\""), std::string::npos) << lines[0];
    if (c.kind) {
      EXPECT_NE(lines[0].find(std::string("\"kind\":\"") + c.kind + "\"}"), std::string::npos)
          << lines[0];
    }
    EXPECT_EQ(v->err_line, 14) << c.ev;
    EXPECT_EQ(fake::at(14, 11, 11), "00000002000") << c.ev;
    EXPECT_EQ(error_state.patn_count, c.patterns) << c.ev;
  }
}

// The report file's capture keeps the lines whether or not the serial log
// is on: with the log off, every kind's line is kept and nothing goes out.
TEST_F(Record, EachKindReachesTheReportFileWithTheLogOff) {
  const struct {
    Report report;
    const char* start;
  } cases[] = {
      {{kErr, 0x2000}, "{\"ev\":\"error\""}, {{kAd2, 0x2000}, "{\"ev\":\"error\""},
      {{kAd1, 0x2000}, "{\"ev\":\"error\""}, {{kMv, 0x2000}, "{\"ev\":\"error\""},
      {{kPar, 0x2000}, "{\"ev\":\"error\""}, {{kEcc, 0x2000}, "{\"ev\":\"ecc\""},
  };
  for (const auto& c : cases) {
    SetUp();
    serial_cons = 0;  // no terminal either: nothing leaves the machine
    serial_log = 0;
    log_capture = 1;
    capture_clear();
    send(c.report);
    uint32_t n = 0, lost = 0;
    const char* held = capture_hold(&n, &lost);
    std::string kept(held, n);
    capture_release();
    EXPECT_EQ(kept.find(c.start), 0u) << c.start << " kept: " << kept;
    EXPECT_NE(kept.find("\"addr\":\"0x0000000000002000\""), std::string::npos) << kept;
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(wire, "") << c.start;
  }
  log_capture = 0;
}

// The screen's list as one string per line the tool writes: a list's
// continuation rows belong to its first.
std::vector<std::string> screen_badram() {
  std::vector<std::string> out;
  for (int32_t r = 14; r <= v->err_line; r++) {
    std::string row = fake::row(r);
    row.erase(row.find_last_not_of(' ') + 1);
    if (row.compare(0, 7, "       ") == 0 && !out.empty()) {
      out.back() += row.substr(7);
    } else if (!row.empty()) {
      out.push_back(row);
    }
  }
  return out;
}

// The report tool's badram= line and its notes for the log on the wire.
std::vector<std::string> tool_badram(const std::string& log) {
  char path[] = "/tmp/error_record_logXXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::string text = "{\"ev\":\"start\",\"version\":\"1.50\"}\r\n" + log;
  EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  close(fd);
  std::string cmd = std::string("python3 " SOURCE_DIR "/tools/sievetron-report ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> out;
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    line.erase(line.find_last_not_of("\r\n") + 1);
    if (line.compare(0, 9, "  badram=") == 0 || line.compare(0, 20, "  Errors above 4 GB,") == 0) {
      out.push_back(line.substr(2));
    }
  }
  if (p) pclose(p);
  unlink(path);
  return out;
}

// The same errors give the same list on the screen and in the report:
// the table takes the same words in the same order, and where ten pairs
// force a coarser list, or words above 4 GB stay out, both say so in the
// same words.
TEST_F(Record, ScreenAndReportToolGiveTheSameBadram) {
  std::vector<Report> scattered;
  for (uint32_t i = 0; i < 11; i++) scattered.push_back({kErr, 0x10000000 * i + 4 * i});
  std::vector<Report> pages;
  for (uint32_t i = 0; i < 40; i++) pages.push_back({kErr, 0x100000 + 0x1000 * (i * 7 % 40)});
  const struct {
    const char* name;
    std::vector<Report> reports;
  } cases[] = {
      {"one word", {{kErr, 0x1234100}}},
      {"neighbours merge", {{kErr, 0x1000}, {kErr, 0x1004}, {kErr, 0x3000}, {kErr, 0x3004}}},
      {"three words", {{kErr, 0x5000}, {kErr, 0x6000}, {kErr, 0x7000}}},
      {"repeats and own-address words",
       {{kErr, 0x8000}, {kErr, 0x8000}, {kAd2, 0x9004, 0, 0x9000}, {kErr, 0x8000, 0, 2}}},
      {"kinds the table does not take",
       {{kAd1, 0x1000}, {kMv, 0x2000}, {kPar, 0x3000}, {kEcc, 0x4000}, {kErr, 0xA000}}},
      {"above 4 GB",
       {{kErr, 0x88000100, 0, 1, 2},
        {kErr, 0x80000000, 0, 1, 2},
        {kErr, 0xFFFFFFFC},
        {kAd2, 0x88000200, 0, 1, 2}}},
      {"ten pairs, then coarser", scattered},
      {"forty pages out of order", pages},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const Report& r : c.reports) send(r);
    std::string log = wire;
    // The list alone in a blank error area.
    for (int32_t r = 14; r < 25; r++) {
      for (int32_t col = 0; col < 80; col++) fake::text[2 * (80 * r + col)] = ' ';
    }
    v->err_line = 13;
    printpatn();
    std::vector<std::string> screen = screen_badram();
    EXPECT_FALSE(screen.empty()) << c.name;
    EXPECT_EQ(tool_badram(log), screen) << c.name;
  }
}

}  // namespace
