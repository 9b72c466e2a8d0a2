// The lock and the barrier under many threads at once: the same header the
// image uses, on the host's processors.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hw/spin.h"

namespace {

constexpr int kThreads = 8;

template <typename F>
void on_threads(int n, F f) {
  std::vector<std::thread> ts;
  for (int t = 0; t < n; t++) ts.emplace_back(f, t);
  for (auto& t : ts) t.join();
}

TEST(Spin, LockKeepsEveryIncrement) {
  SpinLock lock = {};
  // Two words updated apart under the lock: a torn section shows as a
  // difference or a lost count.
  volatile uint32_t a = 0, b = 0;
  uint32_t torn = 0;
  on_threads(kThreads, [&](int) {
    for (int i = 0; i < 5000; i++) {
      spin_lock(&lock);
      uint32_t x = a;
      a = x + 1;
      if (b != x) torn++;
      b = x + 1;
      spin_unlock(&lock);
    }
  });
  EXPECT_EQ(a, kThreads * 5000u);
  EXPECT_EQ(b, a);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(lock.held, 0u);
}

TEST(Spin, TryLockFailsWhileHeld) {
  SpinLock lock = {};
  EXPECT_TRUE(spin_try_lock(&lock));
  EXPECT_FALSE(spin_try_lock(&lock));
  spin_unlock(&lock);
  EXPECT_TRUE(spin_try_lock(&lock));
}

// Phase after phase every thread stores the phase number, waits, and then
// must see every other thread's store of the same phase: a barrier that
// lets one through early, or mixes two generations, shows as a stale or a
// later number.
TEST(Spin, BarrierHoldsEveryPhase) {
  for (int n : {1, 2, 3, 5, kThreads}) {
    Barrier bar = {};
    volatile int slot[kThreads];
    for (int u = 0; u < n; u++) slot[u] = -1;
    std::atomic<int> bad{0};
    on_threads(n, [&](int t) {
      for (int phase = 0; phase < 300; phase++) {
        slot[t] = phase;
        barrier_wait(&bar, n);
        for (int u = 0; u < n; u++) {
          if (slot[u] != phase) bad++;
        }
        barrier_wait(&bar, n);
      }
    });
    EXPECT_EQ(bad.load(), 0) << n << " threads";
    EXPECT_EQ(bar.count, 0u) << n << " threads";
    EXPECT_EQ(bar.generation, n > 1 ? 600u : 0u) << n << " threads";
  }
}

}  // namespace
