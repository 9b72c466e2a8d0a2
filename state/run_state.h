// The run's mutable state beside `variables`: where the sequence stands, the
// progress counters of the current unit and the context the running test
// works on.  Like `variables` it lives in the image block and travels with
// every copy of the image.
#pragma once

#include <stdint.h>

#include "state/variables.h"

// What one test works on: a stretch of segments of the current window, its
// position and working patterns, and the flag that stops it.  The algorithms
// take it as a parameter and touch no other run state, so a share of a
// window can be given its own context.
struct TestContext {
  // The segments, valid for the unit only: they point into the running copy
  // of the image, and the next unit may run from another.
  TestSeg* seg;
  int32_t segs;
  int32_t window;
  // Nonzero asks the test to stop at its next chunk boundary; only the menu
  // raises it.
  int32_t bail;
  // The first word not yet handled.
  uint32_t* p;
  // Working patterns of the running test's loop.
  uint32_t p0, p1, p2;
};

struct RunState {
  // 0 until the start-up work of the first unit is done.
  uint8_t firsttime;
  // The window the current unit tests, 0 to 31.
  int32_t cur_window;
  // Entries of variables.test_segs that hold the current window's segments.
  int32_t segs;
  // Ticks expected for the current unit, and made so far.
  int32_t test_ticks;
  int32_t nticks;
  TestContext test;
};

extern "C" {
extern RunState run;
}

// A run from the beginning: no start-up done, at the first test and window
// of pass 0 with nothing counted.  Restart, the first unit after start and
// the host tests all start from here; the settings (limits, selection,
// report mode, memory map) stay.
void run_reset();
