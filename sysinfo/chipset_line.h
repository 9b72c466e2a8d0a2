// The chipset line (row 5), the settings line (row 6) and the ECC column of
// the status line: what the chipset decoders found, laid out on the screen.
#pragma once

#include <stdint.h>

#include "chipset/reports.h"

extern "C" {
// Identifies the memory controller, applies the default ECC polling and
// shows the chipset and settings lines.
void find_controller();
// Turns ECC polling on (setting nonzero; -1: the chipset's default) or off,
// and shows the choice in the status line.
void set_ecc_polling(int32_t setting);
// The chipset line: name and ECC state, then what the readers find.
void show_controller();
}

// The readers' pieces, at the cursors col (row 5) and col2 (row 6).
void show_clocks(const ClockReport& clocks);
void show_timings(const TimingReport& timings);
