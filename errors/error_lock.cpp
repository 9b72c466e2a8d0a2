// The errors' lock: a spin lock with its holder's number and depth.
#include "errors/error_lock.h"

#include "console/hooks.h"
#include "hw/spin.h"

namespace {

SpinLock lock;
// -1: no processor.  Only the holder writes its own number here, so a
// processor that finds its number holds the lock.
volatile int32_t holder = -1;
int32_t depth;
// The processor whose NMI goes ahead without the lock, and its depth: one
// NMI at a time, so one at most.
volatile int32_t borrower = -1;
int32_t borrowed;

}  // namespace

bool error_lock_mine() { return holder == cpu_now(); }

void error_lock() {
  int32_t me = cpu_now();
  if (holder == me) {
    depth++;
    return;
  }
  if (borrower == me) {
    borrowed++;
    return;
  }
  spin_lock(&lock);
  holder = me;
  depth = 1;
}

void error_lock_nmi() {
  int32_t me = cpu_now();
  if (holder == me || !screen_lock_mine()) {
    error_lock();
    return;
  }
  if (spin_try_lock(&lock)) {
    holder = me;
    depth = 1;
    return;
  }
  borrower = me;
  borrowed = 1;
}

void error_unlock() {
  if (borrower == cpu_now()) {
    if (--borrowed == 0) borrower = -1;
    return;
  }
  if (--depth > 0) return;
  holder = -1;
  spin_unlock(&lock);
}

void error_lock_take() {
  borrower = -1;
  borrowed = 0;
  lock.held = 1;
  holder = cpu_now();
  depth = 1;
}

void error_lock_reset() {
  holder = -1;
  depth = 0;
  borrower = -1;
  borrowed = 0;
  lock.held = 0;
}
