// The screen's lock: a spin lock with its holder's number and depth.
#include "console/screen_lock.h"

#include "console/hooks.h"
#include "hw/spin.h"

namespace {

SpinLock lock;
// -1: no processor.  Only the holder writes its own number here, so a
// processor that finds its number holds the lock.
volatile int32_t holder = -1;
int32_t depth;

}  // namespace

void screen_lock() {
  int32_t me = cpu_now();
  if (holder == me) {
    depth++;
    return;
  }
  spin_lock(&lock);
  holder = me;
  depth = 1;
}

void screen_unlock() {
  if (--depth > 0) return;
  holder = -1;
  spin_unlock(&lock);
}

bool screen_lock_mine() { return holder == cpu_now(); }

void screen_lock_take() {
  lock.held = 1;
  holder = cpu_now();
  depth = 1;
}

bool screen_lock_held() { return holder == cpu_now() && depth > 0; }

void screen_lock_reset() {
  holder = -1;
  depth = 0;
  lock.held = 0;
}
