// The errors' lock taken before the screen's, with processors as threads:
// the parity NMI on a processor in the middle of a print goes ahead of a
// report that holds the errors' lock and waits for the screen's.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console/screen.h"
#include "console/screen_lock.h"
#include "console/serial.h"
#include "errors/error.h"
#include "errors/error_lock.h"
#include "errors/error_state.h"
#include "fakes/fake_hw.h"
#include "paging/windows.h"
#include "state/variables.h"

// Each thread is a processor of its own.
static thread_local int32_t this_cpu;
extern "C" int32_t cpu_now() { return this_cpu; }
extern "C" void check_input() {}
extern "C" void poll_errors() {}

namespace {

// Fails the test where a wait would never end.
struct Watchdog {
  std::atomic<bool> done{false};
  std::thread t;
  explicit Watchdog(const char* what)
      : t([this, what] {
          for (int i = 0; i < 1000 && !done; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (done) return;
          fprintf(stderr, "stuck: %s\n", what);
          abort();
        }) {}
  ~Watchdog() {
    done = true;
    t.join();
  }
};

TEST(ErrorLock, ParityNmiGoesAheadOfAReportWaitingForTheScreen) {
  fake::reset();
  clear_screen_buf();
  serial_cons = 0;
  slock = 0;
  memset(&variables, 0, sizeof variables);
  memset(&error_state, 0, sizeof error_state);
  v->err_line = 13;
  paged_window = 1;
  screen_lock_reset();
  error_lock_reset();
  error_reset();

  Watchdog dog("the NMI's report waits for the errors' lock");
  std::atomic<int> stage{0};
  screen_lock();  // processor 0 in the middle of a print
  std::thread other([&] {
    this_cpu = 1;
    error_lock();  // a report of processor 1 begins, as ErrorHold does
    stage = 1;
    screen_lock();  // and waits for the screen
    error(0x2000, 0, 1);
    screen_unlock();
    error_unlock();
  });
  while (stage == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The NMI arrives on processor 0 while it holds the screen.
  parity_err(0x3000, 0);
  EXPECT_EQ(error_state.err_count, 1);
  screen_unlock();
  other.join();

  EXPECT_EQ(error_state.err_count, 2);
  EXPECT_EQ(fake::at(14, 11, 11), "00000003000");  // the parity line first
  EXPECT_EQ(fake::at(15, 11, 11), "00000002000");
  EXPECT_EQ(fake::at(15, 77, 3), "  1");
  // Both locks free again: another report goes through at once.
  error(0x4000, 0, 1);
  EXPECT_EQ(error_state.err_count, 3);
}

}  // namespace
