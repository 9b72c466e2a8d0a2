// The tester's lasting state and the test table.
#include "state/variables.h"

extern "C" {

// Has no initializer, so every field starts at zero: until memmap_count is set, room_kb() finds no
// range and returns 0, which rules out the bandwidth copies.
Variables variables;
// A constant address, so no constructor has to run before code uses the pointer.
Variables* v = &variables;
// The section of its own lets a linker script place this byte apart from the other zeroed data.
__attribute__((section(".bss.firsttime"))) uint8_t firsttime;
int32_t bail;
int32_t segs;
int32_t cur_window;
int32_t test_ticks;
int32_t nticks;
uint32_t p0, p1, p2;

// Every title is 38 characters, space-padded, for the status line.
__attribute__((section(".data.tseq"))) TestRow tseq[kTestRows + 1] = {
    {1, 5, 3, 0, 0, "[Address test, walking ones]          "},
    {1, 6, 3, 2, 0, "[Address test, own address]           "},
    {1, 0, 3, 14, 0, "[Moving inversions, ones & zeros]     "},
    {1, 1, 2, 80, 0, "[Moving inversions, 8 bit pattern]    "},
    {1, 10, 60, 300, 0, "[Moving inversions, random pattern]   "},
    {1, 7, 64, 66, 0, "[Block move, 64 moves]                "},
    {1, 2, 2, 320, 0, "[Moving inversions, 32 bit pattern]   "},
    {1, 9, 40, 120, 0, "[Random number sequence]              "},
    {1, 3, 4, 240, 0, "[Modulo 20, ones & zeros]             "},
    {1, 8, 1, 2, 0, "[Bit fade test, 90 min, 2 patterns]   "},
    {0, 4, 3, 14, 0, "[[Moving inversions, 0 & 1, uncached] "},
    {0, 0, 0, 0, 0, nullptr},
};

}  // extern "C"
