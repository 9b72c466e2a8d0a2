// The serial log: lines built whole and sent one at a time, an NMI's line
// after the one it interrupted, a fault's line after finishing the one it
// cut; the error lines' keys, 64-bit addresses and repeat counts; and the
// throttle of 100 error lines a second.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "console/log_line.h"
#include "console/serial.h"
#include "errors/error.h"
#include "errors/error_log.h"
#include "errors/error_state.h"
#include "fakes/fake_hw.h"
#include "paging/windows.h"
#include "state/variables.h"

namespace {

constexpr uint64_t kClocksPerSecond = 1000000;  // 1000 clocks a millisecond

struct Wire {
  std::string sent;
  // Called before the n-th character goes out (counting from 1), once.
  size_t at = 0;
  std::function<void()> interrupt;

  void install() {
    fake::reset();
    fake::in = [](uint16_t port, int) -> uint32_t { return port == 0x3FD ? 0x60 : 0xFF; };
    fake::out = [this](uint16_t port, uint32_t value, int) {
      if (port != 0x3F8) return;
      if (interrupt && sent.size() + 1 == at) {
        auto f = interrupt;
        interrupt = nullptr;
        f();
      }
      sent += (char)value;
    };
    serial_cons = 1;
    serial_log = 1;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < sent.size()) {
      size_t e = sent.find("\r\n", i);
      if (e == std::string::npos) e = sent.size();
      out.push_back(sent.substr(i, e - i));
      i = e + 2;
    }
    return out;
  }
};

void send_line(LogContext c, const char* ev, uint32_t n) {
  LogLine* l = log_begin(c, ev);
  ASSERT_NE(l, nullptr);
  log_number(l, "n", n);
  if (c == kLogFault) {
    log_send_last(l);
  } else {
    log_send(l);
  }
}

// A word's report as the reporters build it: its record, then its line.
void log_error(uint32_t addr, uint32_t expected, uint32_t actual, uint32_t bits) {
  log_record(error_record(ErrorKind::kWord, addr, expected, actual, bits));
}

class Log : public ::testing::Test {
 protected:
  Wire wire;
  void SetUp() override {
    wire.install();
    memset(&variables, 0, sizeof variables);
    memset(&error_state, 0, sizeof error_state);
    v->has_tsc = 1;
    v->clocks_per_ms = kClocksPerSecond / 1000;
    fake::tsc = 0;
    fake::tsc_step = 0;
    paged_window = 1;
    log_errors_reset();
  }
  void at_second(uint32_t s) { fake::tsc = s * kClocksPerSecond + 10; }
};

TEST_F(Log, KeysValuesAndTheRoomOfALine) {
  LogLine* l = log_begin(kLogMain, "x");
  log_string(l, "s", "a\"b\\c\x01\x7f", 7);
  log_hex(l, "h", 0x108000100ull, 16);
  log_hex(l, "d", 0x100, 8);
  log_number(l, "big", 18446744073709551615ull);
  log_number(l, "zero", 0);
  log_bool(l, "t", true);
  log_raw(l, "map", "[[1,2]]", 7);
  log_send(l);
  EXPECT_EQ(wire.sent,
            "{\"ev\":\"x\",\"s\":\"a?b?c??\",\"h\":\"0x0000000108000100\",\"d\":\"0x00000100\","
            "\"big\":18446744073709551615,\"zero\":0,\"t\":true,\"map\":[[1,2]]}\r\n");
  // A string longer than the room is cut; pairs beyond it are left out,
  // and the line still closes within 2048 bytes.
  wire.sent.clear();
  std::string huge(5000, 'z');
  l = log_begin(kLogMain, "y");
  log_string(l, "s", huge.data(), (uint32_t)huge.size());
  EXPECT_EQ(log_room(l), 0u);
  log_number(l, "lost", 1);
  log_send(l);
  ASSERT_EQ(wire.sent.size(), kLogLineMax);
  EXPECT_EQ(wire.sent.substr(wire.sent.size() - 5), "z\"}\r\n");
  EXPECT_EQ(wire.sent.find("lost"), std::string::npos);
  // Without the log nothing is built or sent.
  serial_log = 0;
  EXPECT_EQ(log_begin(kLogMain, "z"), nullptr);
}

// An NMI at any character of a line: its line follows the interrupted one,
// which goes out whole.  A second NMI while the first one's line still
// waits loses its line and counts it.
TEST_F(Log, AnNmiLineWaitsForTheLineGoingOut) {
  for (size_t at : {1u, 2u, 10u, 18u, 19u, 20u}) {
    wire.sent.clear();
    wire.at = at;
    wire.interrupt = [] { send_line(kLogNmi, "nmi", 1); };
    send_line(kLogMain, "main", 7);
    ASSERT_EQ(wire.lines(),
              (std::vector<std::string>{"{\"ev\":\"main\",\"n\":7}", "{\"ev\":\"nmi\",\"n\":1}"}))
        << "NMI before character " << at;
  }
  wire.sent.clear();
  uint32_t lost = log_lines_lost;
  wire.at = 5;
  wire.interrupt = [this] {
    send_line(kLogNmi, "nmi", 1);
    wire.at = wire.sent.size() + 3;
    wire.interrupt = [] { EXPECT_EQ(log_begin(kLogNmi, "nmi"), nullptr); };
  };
  send_line(kLogMain, "main", 7);
  EXPECT_EQ(log_lines_lost, lost + 1);
  EXPECT_EQ(wire.lines().size(), 2u);
  // The writer is free again: the next NMI's line goes out at once.
  wire.sent.clear();
  send_line(kLogNmi, "nmi", 2);
  EXPECT_EQ(wire.sent, "{\"ev\":\"nmi\",\"n\":2}\r\n");
}

TEST_F(Log, ErrorLinesCarryThePhysicalAddressAndTheRepeatCount) {
  v->cur_test = 3;
  v->pass_count = 2;
  paged_window = 2;  // the view's 2..4 GB shows 4..6 GB
  log_error(0x88000100, 0, 0x100, 0x100);
  log_error(0x88000100, 0, 0x100, 0x100);
  log_error(0x88000100, 0, 0x300, 0x300);
  log_error(0x00001000, 0xFFFFFFFF, 0xFFFFFFFE, 1);
  auto lines = wire.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "{\"ev\":\"error\",\"addr\":\"0x0000000108000100\",\"expected\":\"0x00000000\","
            "\"actual\":\"0x00000100\",\"bits\":\"0x00000100\",\"test\":3,\"pass\":2,"
            "\"count\":1,\"cpu\":0,\"kind\":\"word\"}");
  EXPECT_NE(lines[1].find("\"count\":2,"), std::string::npos);
  EXPECT_NE(lines[2].find("\"count\":1,"), std::string::npos);  // other bits
  EXPECT_NE(lines[3].find("\"addr\":\"0x0000000000001000\""), std::string::npos);
}

// Over 100 errors in a second: lines stop, a count line a second follows,
// lines resume once a whole second kept to the limit.  No error is lost
// from the count.
TEST_F(Log, ThrottleOfErrorLines) {
  auto count = [this](const char* ev) {
    int n = 0;
    for (const auto& l : wire.lines()) n += l.find(std::string("\"ev\":\"") + ev + "\"") == 1;
    return n;
  };
  at_second(0);
  for (int i = 0; i < 10000; i++) log_error(0x100000 + 4 * i, 0, 1, 1);
  EXPECT_EQ(count("error"), 100);
  EXPECT_EQ(count("errors"), 0);
  log_errors_tick();  // the same second: nothing yet
  EXPECT_EQ(count("errors"), 0);
  at_second(1);
  log_errors_tick();
  ASSERT_EQ(count("errors"), 1);
  EXPECT_EQ(wire.lines().back(), "{\"ev\":\"errors\",\"suppressed\":9900,\"seconds\":1}");
  // Second 1 was quiet, so second 2 writes lines again, up to 100.
  at_second(2);
  for (int i = 0; i < 150; i++) log_error(0x200000 + 4 * i, 0, 1, 1);
  EXPECT_EQ(count("error"), 200);
  // Second 3 follows a second over the limit: held from its first error.
  at_second(3);
  log_error(0x300000, 0, 1, 1);
  EXPECT_EQ(count("error"), 200);
  EXPECT_EQ(wire.lines().back(), "{\"ev\":\"errors\",\"suppressed\":50,\"seconds\":3}");
  // Before a pass line the held errors are counted at once.
  log_errors_flush();
  EXPECT_EQ(wire.lines().back(), "{\"ev\":\"errors\",\"suppressed\":1,\"seconds\":3}");
  at_second(5);
  log_error(0x400000, 0, 1, 1);
  EXPECT_EQ(count("error"), 201);
  // A flood, then a second without any error: lines again after it.
  at_second(6);
  for (int i = 0; i < 150; i++) log_error(0x500000 + 4 * i, 0, 1, 1);
  at_second(8);
  log_error(0x600000, 0, 1, 1);
  EXPECT_EQ(count("error"), 302);
}

// Last in the file: a fault's line never returns to the code it cut, so
// the writer stays taken, as on the machine.
TEST_F(Log, AFaultFinishesTheLineItCutThenSendsItsOwn) {
  wire.at = 8;
  struct Stopped {};
  wire.interrupt = [] {
    send_line(kLogFault, "exception", 14);
    throw Stopped();
  };
  EXPECT_THROW(send_line(kLogMain, "main", 7), Stopped);
  EXPECT_EQ(wire.lines(), (std::vector<std::string>{"{\"ev\":\"main\",\"n\":7}",
                                                    "{\"ev\":\"exception\",\"n\":14}"}));
}

}  // namespace
