// The test sequencer: one unit, one test over one address window, per entry
// to the image.  A unit never returns: it ends in the mover, which enters the
// image again at the address the next unit needs.
#include "control/sequencer.h"

#include "console/keyboard.h"
#include "console/screen.h"
#include "control/mover.h"
#include "control/variables.h"
#include "control/windows.h"
#include "startup/image_symbols.h"
#include "startup/layout.h"
#include "sysinfo/startup_screen.h"
#include "tests/tests.h"

extern "C" {
uint32_t p0, p1, p2;
}

namespace {

constexpr uint32_t kChunkBytes = 32u << 20;
constexpr int32_t kPassRows = 9;  // a normal pass runs rows 0 to 8
constexpr int32_t kAlgoAddrWalk = 5;
constexpr int32_t kAlgoBitFade = 8;
constexpr int32_t kBarCols = 41;

const char kBlanks[] = "                                         ";  // 41

void blank(int32_t row, int32_t column, int32_t n) { cprint(row, column, kBlanks + kBarCols - n); }

// Segment ends are exclusive and 0 at the top of the 32-bit view: the
// length is their difference modulo 2^32, as the walks take it.
int32_t window_chunks() {
  int32_t chunks = 0;
  for (int32_t i = 0; i < segs; i++) {
    uint32_t bytes = (uint32_t)v->test_segs[i].end - (uint32_t)v->test_segs[i].start;
    chunks += (int32_t)(bytes / kChunkBytes + (bytes % kChunkBytes != 0));
  }
  return chunks;
}

void show_range() {
  aprint(3, 39, page_of(v->test_segs[0].start));
  cprint(3, 44, " - ");
  // The page after the one holding the last word: the end itself is 0 at
  // the top of the view.
  aprint(3, 47, page_of((uint32_t*)((uint32_t)v->test_segs[segs - 1].end - 4)) + 1);
  aprint(3, 53, v->range_pages);
  cprint(3, 58, image_start() == kLowRunAddr ? "          " : " Relocated");
}

// The bit fade test runs in rounds over all windows: every window is filled
// with the pattern, then, after one wait, every window is checked.  A move of
// the image overwrites the memory under the copy it moves to, so a pattern
// may only wait in memory while the image stays where it is: the windows the
// low copy tests (all but the first 640 KB) and the one the high copy tests
// (the first 640 KB, with the low copy's place) each get their own rounds,
// and the image moves only between them.  fade_stage counts the rounds:
// bit 0 check (else fill), bit 1 the high copy's windows, bit 2 all ones.
// It lives in `variables`, so it travels with every move of the image.
constexpr int32_t kFadeStages = 8;

bool fading() { return tseq[v->cur_test].algo == kAlgoBitFade; }

uint32_t fade_copy() { return v->fade_stage & 2 ? kHighRunAddr : kLowRunAddr; }

// A window whose image copy is not the current round's waits for its own.
bool fade_skips(uint32_t run_address) { return fading() && run_address != fade_copy(); }

// One window's share of the current round; the round's first check waits.
void bit_fade_unit() {
  int32_t check = v->fade_stage & 1;
  int32_t wait = check && !v->fade_waited;
  if (check) v->fade_waited = 1;
  bit_fade(v->fade_stage & 4 ? 0xFFFFFFFF : 0, check, wait);
}

// After the last window: true when the bit fade test has a round to go.
bool next_fade_round() {
  if (!fading() || bail || v->fade_stage + 1 >= kFadeStages) return false;
  v->fade_stage++;
  v->fade_waited = 0;
  return true;
}

// Runs the row's algorithm; the loops stop as soon as the menu raises bail.
void run_algo(const TestRow& t) {
  int32_t iter = t.iterations;
  switch (t.algo) {
    case 0:
    case 4:
      p0 = 0;
      movinv1(iter, p0, ~p0);
      if (!bail) movinv1(iter, ~p0, p0);
      break;
    case 1:
      p0 = 0x80808080;
      for (int32_t i = 0; i < 8 && !bail; i++, p0 >>= 1) {
        movinv1(iter, p0, ~p0);
        if (!bail) movinv1(iter, ~p0, p0);
      }
      break;
    case 2:
      for (int32_t i = 0; i < 32 && !bail; i++) {
        p1 = 1u << i;
        p2 = ~p1;
        movinv32(iter, p1, 1, i);
        if (!bail) movinv32(iter, p2, 0xFFFFFFFE, i);
      }
      break;
    case 3:
      // Every offset starts again from 0, so that the words between the
      // stride words change value at the first store of both calls: a cell
      // that a neighbour's transition forces to 0 shows under the all-ones
      // stride value, one forced to 1 under the zeros.  Carrying the value
      // over from the previous offset would leave them unchanged in the
      // first call, and a coupling in one direction unseen.
      for (int32_t i = 0; i < 20 && !bail; i++) {
        p1 = 0;
        p2 = ~p1;
        modtst(i, iter, p1, p2);
        if (!bail) modtst(i, iter, p2, p1);
      }
      break;
    case 5:
      addr_tst1();
      break;
    case 6:
      addr_tst2();
      break;
    case 7:
      block_move(iter);
      break;
    case kAlgoBitFade:
      bit_fade_unit();
      break;
    case 9:
      for (int32_t i = 0; i < iter && !bail; i++) movinvr();
      break;
    case 10:
      for (int32_t i = 0; i < iter && !bail; i++) {
        p1 = rand();
        p2 = ~p1;
        movinv1(2, p1, p2);
      }
      break;
    default:
      break;
  }
}

// Where the image must run while window w is tested; 0 when the machine is
// too small to hold the high copy and the window must be skipped.
uint32_t run_address_for(int32_t w) {
  uint32_t size = image_size();
  if (test_windows[w].first_page >= (size + kLowRunAddr) / 4096) return kLowRunAddr;
  uint32_t last_end = v->memmap_count ? v->memmap[v->memmap_count - 1].end_page : 0;
  if (last_end > (size + kHighRunAddr) / 4096 + 1) return kHighRunAddr;
  return 0;
}

[[noreturn]] void test_done() {
  v->cur_test++;
  paging_off();
  set_cache(1);
  check_input();
  cur_window = 0;
  blank(4, 38, 3);
  if (v->cur_test > kPassRows - 1 || v->sel_test >= 0) {
    v->pass_count++;
    dprint(10, 56, v->pass_count, 5, 0);
    v->cur_test = 0;
    v->pass_tick_count = 0;
    v->pass_bar_len = 0;
    blank(0, 38, kBarCols);
  }
  move_to(kLowRunAddr);
}

// The end of a test, finished or stopped: a later bit fade test starts
// from its first round.
[[noreturn]] void end_test() {
  v->fade_stage = 0;
  v->fade_waited = 0;
  test_done();
}

[[noreturn]] void unit_done() {
  paging_off();
  set_cache(1);
  blank(4, 41, 12);
  for (;;) {
    cur_window = (cur_window + 1) % 32;
    if (cur_window == 0 && !next_fade_round()) end_test();
    uint32_t addr = run_address_for(cur_window);
    if (addr && !fade_skips(addr)) move_to(addr);
  }
}

}  // namespace

int32_t ticks_of_test(int32_t chunks, int32_t row) {
  if (tseq[row].algo == kAlgoAddrWalk) return 4;
  return tseq[row].tick_weight * chunks;
}

void find_ticks() {
  v->pass_bar_len = 0;
  int32_t total = 0;
  for (int32_t w = 0; w < 32; w++) {
    build_segments(w);
    total += window_chunks();
  }
  build_segments(cur_window);
  v->pass_tick_total = 0;
  cur_window = 0;
  if (v->sel_test < 0) {
    for (int32_t row = 0; row < kPassRows; row++) v->pass_tick_total += ticks_of_test(total, row);
  } else {
    v->pass_tick_total = ticks_of_test(total, v->sel_test);
  }
}

void do_test() {
  finish_move();
  if (!firsttime) {
    if (image_start() != kLowRunAddr) restart();
    test_windows[0].first_page = (image_start() + image_size() + 4095) / 4096;
    init();
    firsttime = 1;
  }
  bail = 0;
  build_segments(cur_window);
  if (segs == 0 || map_page(v->test_segs[0].first_page) < 0) unit_done();
  show_range();
  if (v->sel_test >= 0) v->cur_test = v->sel_test;
  if (v->cur_test < 0 || v->cur_test >= kTestRows) v->cur_test = 0;
  const TestRow& t = tseq[v->cur_test];
  dprint(2, 36, v->cur_test, 2, 1);
  cprint(2, 39, t.title);
  set_cache(t.cached);
  test_ticks = ticks_of_test(window_chunks(), v->cur_test);
  nticks = 0;
  v->test_bar_len = 0;
  blank(1, 38, kBarCols);
  run_algo(t);
  if (bail) end_test();
  unit_done();
}
