// A QR code symbol shown over the whole text screen: two modules a cell
// from top to bottom in the half-block characters, light on dark, with
// its quiet zone; a few lines of text beside it.  On a framebuffer the
// font's half blocks are 8 x 8 pixels, so each module is a square there.
#pragma once

#include <stdint.h>

#include "console/qr.h"

// Quiet zone on either side, in modules (and so columns).
constexpr int32_t kQrQuiet = 4;

extern "C" {
// Saves the screen's cells, then draws `s` at the left with its quiet
// zone, as much of the zone above and below as the 50 module rows leave
// (4 modules up to version 6, 2 for version 7), and `lines` of text to its
// right, each cut to the room there.
void qr_screen_show(const QrSymbol& s, const char* const* lines, int32_t count);
// Puts back the cells saved by the last qr_screen_show.
void qr_screen_restore();
}
