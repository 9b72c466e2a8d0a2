// The heartbeat and the timing services: bars and percentages, the elapsed
// time from a scripted counter, sleep in seconds and milliseconds, beep.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/serial.h"
#include "errors/error_state.h"
#include "errors/progress.h"
#include "fakes/fake_hw.h"
#include "state/run_state.h"

// Stand-ins for the keyboard handler and the ECC poll; they write down when
// they ran.
static std::vector<std::string> calls;
static std::function<void()> on_input;
extern "C" void check_input() {
  calls.push_back("input " + fake::at(10, 0, 10));
  if (on_input) on_input();
}
extern "C" void poll_errors() { calls.push_back("ecc"); }

namespace {

constexpr uint32_t kMhz = 1000;  // clocks_per_ms of a 1 MHz counter

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    clear_screen_buf();
    serial_cons = 0;
    memset(&variables, 0, sizeof variables);
    memset(&error_state, 0, sizeof error_state);
    run_reset();
    v->err_line = 13;
    calls.clear();
    on_input = nullptr;
  }
};

int bar_cells(int row) {
  std::string r = fake::row(row);
  int n = 0;
  for (char c : r) n += c == '#';
  EXPECT_EQ(r.find_first_not_of('#', 39), (size_t)(39 + n)) << "bar " << row << " not contiguous";
  return n;
}

TEST_F(Progress, PercentagesAndBars) {
  run.test_ticks = 4;
  v->pass_tick_total = 8;
  const struct {
    const char *test_pct, *pass_pct;
    int test_bar, pass_bar;
  } after[] = {
      {" 25", " 12", 9, 4},   {" 50", " 25", 19, 9},  {" 75", " 37", 29, 14},
      {"100", " 50", 39, 19}, {"125", " 62", 39, 24},  // past the estimate: the bar stays full
      {"150", " 75", 39, 29},
  };
  for (const auto& a : after) {
    do_tick();
    EXPECT_EQ(fake::at(1, 34, 3), a.test_pct) << run.nticks;
    EXPECT_EQ(fake::at(0, 34, 3), a.pass_pct) << run.nticks;
    EXPECT_EQ(bar_cells(1), a.test_bar) << run.nticks;
    EXPECT_EQ(bar_cells(0), a.pass_bar) << run.nticks;
    EXPECT_EQ(v->test_bar_len, a.test_bar);
    EXPECT_EQ(v->pass_bar_len, a.pass_bar);
  }
  EXPECT_EQ(fake::at(1, 78, 2), "  ");
  // The fade test's long wait raises the total: the share drops, the bar stays.
  v->pass_tick_total += 10800;
  do_tick();
  EXPECT_EQ(fake::at(0, 34, 3), "  0");
  EXPECT_EQ(bar_cells(0), 29);
  EXPECT_EQ(v->pass_tick_count, 7);
}

TEST_F(Progress, NoEstimateShowsNoShare) {
  // A total of 0 would divide by zero: the tick is counted, nothing is drawn.
  do_tick();
  EXPECT_EQ(run.nticks, 1);
  EXPECT_EQ(v->pass_tick_count, 1);
  EXPECT_EQ(fake::row(0), std::string(80, ' '));
  EXPECT_EQ(fake::row(1), std::string(80, ' '));
  // A large count does not overflow on its way to a percentage.
  run.nticks = 30000000 - 1;
  run.test_ticks = 40000000;
  do_tick();
  EXPECT_EQ(fake::at(1, 34, 3), " 75");
}

TEST_F(Progress, TickOrder) {
  run.test_ticks = 10;
  v->pass_tick_total = 10;
  v->has_tsc = 1;
  v->clocks_per_ms = kMhz;
  fake::tsc = 65000ull * kMhz;  // 1:05 since start
  do_tick();
  // Time first, then the keyboard, the ECC poll last; no counts yet.
  EXPECT_EQ(calls, (std::vector<std::string>{"input    0 01 05", "ecc"}));
  EXPECT_EQ(fake::at(10, 60, 20), std::string(20, ' '));
  error_state.err_count = 3;
  error_state.ecc_err_count = 1;
  v->err_line = 14;
  do_tick();
  EXPECT_EQ(fake::at(10, 63, 15), "     3        1");
  EXPECT_EQ(fake::text[2 * (80 * 14) + 1], 0x47);
}

TEST_F(Progress, ElapsedTime) {
  const struct {
    uint32_t clocks_per_ms;
    uint64_t start, now;
    const char* shown;  // row 10, columns 0-9
  } cases[] = {
      {kMhz, 0, 0, "   0 00 00"},
      {kMhz, 0, (3 * 3600 + 7 * 60 + 5) * 1000000ull, "   3 07 05"},
      {kMhz, 0, 59999999, "   0 00 59"},
      // A borrow from the high half.
      {2000000, 0x1FFFFFFF0ull, 0x1FFFFFFF0ull + 3600 * 2000000000ull, "   1 00 00"},
      // 3 GHz: exact, though 2^32 / clocks_per_ms is no whole number.
      {3000000, 0, (3 * 3600 + 7 * 60 + 5) * 3000000000ull, "   3 07 05"},
      // 50 days: past 2^32 milliseconds, no wrap.
      {2000000, 0, 50 * 86400 * 2000000000ull, "1200 00 00"},
  };
  for (const auto& c : cases) {
    SetUp();
    v->has_tsc = 1;
    v->clocks_per_ms = c.clocks_per_ms;
    v->start_tsc_hi = (uint32_t)(c.start >> 32);
    v->start_tsc_lo = (uint32_t)c.start;
    fake::tsc = c.now;
    do_tick();
    EXPECT_EQ(fake::at(10, 0, 10), c.shown) << c.now;
  }
}

TEST_F(Progress, NoTimeWithoutACalibratedCounter) {
  for (int has_tsc : {0, 1}) {
    SetUp();
    v->has_tsc = has_tsc;
    v->clocks_per_ms = has_tsc ? 0 : kMhz;
    fake::tsc = 123456789;
    fake::tsc_step = 1;
    do_tick();
    EXPECT_EQ(fake::row(10), std::string(80, ' '));
    EXPECT_EQ(fake::tsc, 123456789u);  // never read
  }
}

TEST_F(Progress, SleepInSeconds) {
  v->has_tsc = 1;
  v->clocks_per_ms = kMhz;
  fake::tsc = 777;
  fake::tsc_step = 250 * kMhz;
  sleep(5400, 0);
  EXPECT_EQ(fake::at(10, 0, 10), "   1 29 59");
  EXPECT_EQ(calls.size(), 5399u);  // once a second
  EXPECT_EQ(calls[0], "input    0 00 01");
  // The reading that reached 5400 s was the last.
  EXPECT_EQ(fake::tsc - 777, 5400ull * 1000 * kMhz + fake::tsc_step);
}

TEST_F(Progress, SleepEndsAtTheKeyPollThatBails) {
  v->has_tsc = 1;
  v->clocks_per_ms = kMhz;
  fake::tsc_step = 100 * kMhz;
  on_input = [] {
    if (calls.size() == 3) run.test.bail = 1;
  };
  sleep(60, 0);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(fake::at(10, 8, 2), "03");
  EXPECT_LT(fake::tsc, 4000u * kMhz);
}

TEST_F(Progress, SleepInMilliseconds) {
  v->has_tsc = 1;
  v->clocks_per_ms = 2000000;
  fake::tsc_step = 1000;  // half a microsecond a reading
  run.test.bail = 1;      // no reason to stop early
  sleep(100, 1);
  EXPECT_EQ(fake::tsc, 100u * 2000000 + 1000);
  EXPECT_TRUE(calls.empty());
  for (int r = 0; r < 25; r++) EXPECT_EQ(fake::row(r), std::string(80, ' '));
  EXPECT_TRUE(fake::log.empty());
}

// Timer channel 0 as it counts down at 1.19318 MHz, advanced on every latch.
struct Pit {
  uint32_t count = 0x1234;
  uint32_t latched = 0;
  int byte = 0;
  uint32_t step;
  uint32_t latches = 0;
};

void script_pit(Pit* pit) {
  fake::out = [pit](uint16_t port, uint32_t value, int) {
    if (port == 0x43 && value == 0x00) {
      pit->latched = pit->count;
      pit->count = (pit->count - pit->step) & 0xFFFF;
      pit->byte = 0;
      pit->latches++;
    }
  };
  fake::in = [pit](uint16_t port, int) -> uint32_t {
    if (port != 0x40) return 0;
    return pit->byte++ == 0 ? pit->latched & 0xFF : pit->latched >> 8;
  };
}

TEST_F(Progress, SleepWithoutATimeStampCounter) {
  // No counter, or one never calibrated: the timer keeps the time, and the
  // time-stamp counter is never read.
  for (int has_tsc : {0, 1}) {
    SetUp();
    v->has_tsc = has_tsc;
    fake::tsc_step = 1;
    Pit pit;
    pit.step = 11932;  // 10 ms between looks, wrapping the 16-bit count often
    script_pit(&pit);
    sleep(100, 1);
    EXPECT_EQ(fake::log[0].port, 0x43);
    EXPECT_EQ(fake::log[0].value, 0x34u);  // channel 0, rate generator
    EXPECT_EQ(pit.latches, 11u);           // the start and ten looks of 10 ms
    EXPECT_EQ(fake::tsc, 0u);
  }
  Pit pit;
  pit.step = 59659;  // 50 ms
  script_pit(&pit);
  sleep(3, 0);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(pit.latches, 61u);
}

std::vector<fake::PortAccess> tone_ports(uint32_t divisor, uint8_t port61) {
  return {
      {false, 0x61, port61, 1},
      {true, 0x80, 0, 1},
      {true, 0x61, port61 | 3u, 1},
      {true, 0x80, 0, 1},
      {true, 0x43, 0xB6, 1},
      {true, 0x80, 0, 1},
      {true, 0x42, divisor & 0xFF, 1},
      {true, 0x80, 0, 1},
      {true, 0x42, divisor >> 8, 1},
      {false, 0x61, port61, 1},
      {true, 0x80, 0, 1},
      {true, 0x61, port61 & ~3u, 1},
  };
}

TEST_F(Progress, BeepPortSequence) {
  const struct {
    uint32_t frequency, divisor;
  } cases[] = {
      {1000, 1193}, {600, 1988}, {18, 65535}, {1193180, 2}, {2000000, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    v->has_tsc = 1;
    v->clocks_per_ms = kMhz;
    fake::tsc_step = kMhz;
    uint8_t port61 = 0x31;
    fake::in = [port61](uint16_t, int) -> uint32_t { return port61; };
    beep(c.frequency);
    ASSERT_EQ(fake::log.size(), 12u) << c.frequency;
    auto want = tone_ports(c.divisor, port61);
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(fake::log[i].write, want[i].write) << c.frequency << " access " << i;
      EXPECT_EQ(fake::log[i].port, want[i].port) << c.frequency << " access " << i;
      EXPECT_EQ(fake::log[i].value, want[i].value) << c.frequency << " access " << i;
    }
    EXPECT_EQ(fake::tsc, 101u * kMhz);  // 100 ms of tone
  }
  SetUp();
  beep(0);
  EXPECT_TRUE(fake::log.empty());
}

}  // namespace
