// The errors' lock.  It covers the error state (errors/error_state.h: the
// counters, the report mode, the BadRAM table, the fold), the screen's
// error area, the log's main line buffer and the throttle of its error
// lines (errors/error_log), and the ECC polls: one report is counted,
// logged, put into the table and shown before the next one of any
// processor begins, so that the log holds the reports in the order the
// table took them.
//
// Order: the error lock first, then the screen's lock
// (console/screen_lock.h), never the other way round: a holder of the
// screen's lock alone must not report an error.  ErrorHold takes both.
// Like the screen's lock its holder may take it again: the parity NMI may
// come in the middle of a report on the same processor (its line has a
// buffer of its own).  No holder looks at the keys: a report takes its turn
// at the keys, and the wait while the error area is locked, before it
// takes the lock (errors/error.cpp).
#pragma once

#include <stdint.h>

#include "console/screen_lock.h"

void error_lock();
void error_unlock();
// Free: at every entry to the image, beside screen_lock_reset.
void error_lock_reset();
// True on the processor that holds it.
bool error_lock_mine();
// Held by the caller, taken from whoever held it: for the exception
// screen's owner once it has stopped the others, one of which may have
// stopped in the middle of a report.
void error_lock_take();

// For the parity NMI, which may come on a processor that holds the
// screen's lock alone (in the middle of a print).  Waiting for this lock
// there could wait for ever: its holder may be waiting in ErrorHold for
// the screen's lock, and such a holder touches nothing until it has it.
// So on that processor the NMI takes this lock when it is free and else
// goes ahead without it (borrowed: the holds the report takes inside
// count on the borrow, until the matching error_unlock); anywhere else
// as error_lock.
void error_lock_nmi();

// The error lock, then the screen's, for a scope.
struct ErrorHold {
  ErrorHold() {
    error_lock();
    screen_lock();
  }
  ~ErrorHold() {
    screen_unlock();
    error_unlock();
  }
  ErrorHold(const ErrorHold&) = delete;
  ErrorHold& operator=(const ErrorHold&) = delete;
};

// The same for the parity NMI's report.
struct NmiErrorHold {
  NmiErrorHold() {
    error_lock_nmi();
    screen_lock();
  }
  ~NmiErrorHold() {
    screen_unlock();
    error_unlock();
  }
  NmiErrorHold(const NmiErrorHold&) = delete;
  NmiErrorHold& operator=(const NmiErrorHold&) = delete;
};
