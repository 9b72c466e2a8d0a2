// The one lock of the screen and the terminal: while several processors
// test, every update of either (a cell, an error line, the progress bars)
// happens under it, so that no two interleave.  The processor that holds it
// may take it again (an error line prints numbers, a tick may open the
// menu); it is free when every hold is given back.  It nests inside the
// errors' lock (errors/error_lock.h): whoever needs both takes that one
// first, and a holder of this one alone reports no error.
#pragma once

#include <stdint.h>

void screen_lock();
void screen_unlock();
// Whether the calling processor holds it.
bool screen_lock_mine();
// Free, held by no one: at every entry to the image, where the first
// processor runs alone and a copy may carry the state its source had.
void screen_lock_reset();
// Held by the caller, taken from whoever held it: for the processor that
// shows the exception screen once it has stopped all the others, one of
// which may have stopped while holding it and never gives it back.  The
// buffers it left half-written are bounded and written again whole.
void screen_lock_take();
// True when the calling processor holds the lock: what the operator's menu
// must never find, since every other processor would wait on it.
bool screen_lock_held();

// Holds the lock for a scope.
struct ScreenHold {
  ScreenHold() { screen_lock(); }
  ~ScreenHold() { screen_unlock(); }
  ScreenHold(const ScreenHold&) = delete;
  ScreenHold& operator=(const ScreenHold&) = delete;
};
