// Moving the image between its run addresses, and starting afresh.
#pragma once

#include <stdint.h>

extern "C" {
// Final destination of a move in progress, or kNoMove.
extern uint32_t move_target;

[[noreturn]] void copy_and_enter(uint32_t dest);
[[noreturn]] void move_to(uint32_t dest);
// Finishes a pending move at the start of a unit (no return when this copy
// is only the intermediate one).
void finish_move();
// Starts the run afresh at the low address: start-up runs again.
[[noreturn]] void restart();
}

constexpr uint32_t kNoMove = 0xFFFFFFFF;

// Jumps to the image copy whose first byte is at `dest` (assembly).
extern "C" [[noreturn]] void enter_image(uint32_t dest);
// Copies the image block of `size` bytes from `src` to an overlapping
// `dest` and enters the copy there; the copy loop runs outside both blocks
// (assembly).
extern "C" [[noreturn]] void move_and_enter(uint32_t dest, uint32_t src, uint32_t size);
