// The screen's 80 x 25 cells, a character and an attribute each: colour text
// memory on a start in text mode, else a block inside the image.
#pragma once

#include <stdint.h>

// 80 columns by 25 rows, two bytes a cell.
constexpr uint32_t kCellBytes = 80 * 25 * 2;

extern "C" {
// The cells of a start without text mode.  Zero-initialised data: it moves
// with the image between its copies, as every page outside the image is
// memory under test.
extern uint8_t image_cells[kCellBytes];

// True where the firmware left no text mode: a UEFI start or a framebuffer
// handed over.  Such a machine may have nothing at the text adapter's
// address, or memory the firmware reserves, so it is never written there.
bool cells_in_image();
// The first cell, where the screen writers write.
volatile uint8_t* screen_cells();
// Called once a boot by the entry code, before anything is written: blanks
// the cells (grey on black) and, in text mode, every text page.  Position
// independent, touching only the cells and the hand-over record.
void clear_screen_cells();
}
