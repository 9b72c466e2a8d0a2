// The heartbeat of the tests: progress bars, elapsed time, keyboard and ECC
// polls, once per chunk a test has worked through.
#include "errors/progress.h"

#include "chipset/controller.h"
#include "console/hooks.h"
#include "console/screen.h"
#include "errors/error.h"
#include "errors/error_lock.h"
#include "errors/error_log.h"
#include "errors/timer.h"
#include "hw/hw.h"
#include "state/run_state.h"
#include "state/variables.h"

namespace {

constexpr int32_t kPassRow = 0;
constexpr int32_t kTestRow = 1;
constexpr int32_t kPercentCol = 34;
constexpr int32_t kBarCol = 39;
constexpr int32_t kBarCells = 39;

// Percentage and bar of one row.  A total of 0 means no estimate: there is
// nothing to show a share of.
void advance(int32_t row, int32_t count, int32_t total, int32_t* bar_len) {
  if (total <= 0) return;
  int32_t pct = (int32_t)((int64_t)count * 100 / total);
  dprint(row, kPercentCol, (uint32_t)pct, 3, 0);
  int32_t cells = pct >= 100 ? kBarCells : pct * kBarCells / 100;
  while (cells > *bar_len && *bar_len <= kBarCells - 1) {
    cprint(row, kBarCol + *bar_len, "#");
    (*bar_len)++;
  }
}

}  // namespace

void do_tick() {
  {
    // Every processor ticks its own chunks into the one count.  The error
    // lock before the screen's: the counts are the errors'.
    ErrorHold hold;
    if (error_state.err_count) show_counts();
    run.nticks++;
    v->pass_tick_count++;
    advance(kTestRow, run.nticks, run.test_ticks, &v->test_bar_len);
    advance(kPassRow, v->pass_tick_count, v->pass_tick_total, &v->pass_bar_len);
    show_elapsed();
    log_errors_tick();
  }
  // The look at the keys holds no lock: a key may ask for the menu, and
  // the others' reports must not wait for it.  The ECC poll's reports take
  // the lock themselves.
  check_input();
  poll_errors();
}
