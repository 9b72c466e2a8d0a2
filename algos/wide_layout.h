// What the wide loops' assembly and the C++ around it must agree on: how a
// failing block is to be reported, and where each routine sits in a table
// of inner loops (struct WordLoops, algos/wide_loops.h).  Read by the
// assembler as symbol definitions and by C++ as constants, to which the
// struct is pinned.
#pragma once

#ifdef __ASSEMBLER__
#define WIDE_LAYOUT(name, value) .equ name, value
#else
#include <stdint.h>
#define WIDE_LAYOUT(name, value) constexpr uint32_t name = value;
#endif

// The modes of wide_report (algos/wide_report.S), each a word loop's way
// of reporting the words of one 64-byte block: error(addr, expected, read)
// upwards and downwards, ad_err2(addr, read) for a word that must hold its
// own address, pair_mismatch(pair, first, second) for the block move
// test's unequal pairs.
WIDE_LAYOUT(kReportUp, 0)
WIDE_LAYOUT(kReportDown, 1)
WIDE_LAYOUT(kReportOwnAddress, 2)
WIDE_LAYOUT(kReportPairs, 3)

// The byte offsets of a table's routines (algos/wide_tables.S).
WIDE_LAYOUT(kLoopFillWords, 0)
WIDE_LAYOUT(kLoopCheckWords, 4)
WIDE_LAYOUT(kLoopInvertUp, 8)
WIDE_LAYOUT(kLoopInvertDown, 12)
WIDE_LAYOUT(kLoopRotateFill, 16)
WIDE_LAYOUT(kLoopRotateUp, 20)
WIDE_LAYOUT(kLoopRotateDown, 24)
WIDE_LAYOUT(kLoopRandomFill, 28)
WIDE_LAYOUT(kLoopRandomCheck, 32)
WIDE_LAYOUT(kLoopOwnAddressFill, 36)
WIDE_LAYOUT(kLoopOwnAddressCheck, 40)
WIDE_LAYOUT(kLoopStrideFill, 44)
WIDE_LAYOUT(kLoopStrideCheck, 48)
WIDE_LAYOUT(kLoopOthersFill, 52)
WIDE_LAYOUT(kLoopBlockFill, 56)
WIDE_LAYOUT(kLoopCopyWords, 60)
WIDE_LAYOUT(kLoopPairCheck, 64)
WIDE_LAYOUT(kLoopMoveRecheck, 68)
WIDE_LAYOUT(kLoopTableBytes, 72)

#undef WIDE_LAYOUT
