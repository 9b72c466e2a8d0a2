// The run's mutable state beside `variables`: where the sequence stands, the
// progress counters of the current unit and the context the running test
// works on.  Like `variables` it lives in the image block and travels with
// every copy of the image.
#pragma once

#include <stdint.h>

#include "state/variables.h"

// The most processors that test at once, each with its own context.
constexpr int32_t kMaxTestCpus = 64;

// Where the processors sharing a window meet between the phases of a test
// (algos/phases.h).
struct PhaseBarrier;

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
  // The context's share of every segment: slice `slice` of `slices`
  // (algos/slices.h); slices 0 or 1 is the whole of every segment.
  int32_t slice, slices;
  // Nonzero: another context's processor keeps the pattern field of the
  // screen, so that the shares of a window do not fight over it.
  int32_t quiet;
  // The barrier of all shares of the window; null when one context tests
  // the window alone.
  PhaseBarrier* phases;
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
  // The pass's tick count when the running test began, for a test that
  // starts again from its first window.
  int32_t test_first_tick;
  // Nonzero: the bail raised for the running test starts it again from its
  // first window instead of ending it (a new processor mode; the menu).
  int32_t retest;
  TestContext test;
  // One context per processor while several test the window at once.
  TestContext cpu_test[kMaxTestCpus];
};

// How the processors share the tests: all at once, each on its slice of
// every segment; one a pass, the next one each pass; or the first alone.
enum CpuMode : int32_t { kCpuParallel = 0, kCpuRoundRobin = 1, kCpuSingle = 2 };

// The operator's choice (options and menu), kept by a restart like the
// other settings.
struct CpuChoice {
  int32_t mode;
  // At most this many processors test; 0: all that were found.
  int32_t limit;
};

// How a run with passes=N ends: after `passes` complete passes (0 runs for
// ever), then `onpass` (OnPass, config/options.h), with the verdict at
// `exitport` (0xFFFFFFFF for none).  Set once per boot from the options and
// kept by a restart; the stop (control/stop_run), the pass line's check
// (control/run_log) and the result code read it.
struct StopPlan {
  uint32_t passes;
  uint32_t onpass;
  uint32_t exitport;
};

extern "C" {
extern RunState run;
extern CpuChoice cpu_choice;
extern StopPlan stop_plan;
}

// A run from the beginning: no start-up done, at the first test and window
// of pass 0 with nothing counted.  Restart, the first unit after start and
// the host tests all start from here; the settings (limits, selection,
// report mode, memory map) stay, and the errors count in errors/
// (error_reset, errors_start).
void run_reset();

// Asks every running test, on every processor, to stop at its next chunk.
void raise_bail();
