/* The tables of inner loops that the tests call through (struct WordLoops,
 * algos/wide_loops.h), each routine at the offset algos/wide_layout.h
 * gives it.  Plain initialised data: the image's relocation fixes the
 * pointers.  The stride loops and the block move test's recheck touch one
 * word in 20, or run only on a failure: every set has the word loops
 * there. */
#include "algos/wide_layout.h"

/* One routine of the table at \table, which must come at \offset. */
	.macro slot table, offset, fn
	.if . - \table != \offset
	.error "a table of inner loops out of its order"
	.endif
	.long \fn
	.endm
	.macro table_end table
	.if . - \table != kLoopTableBytes
	.error "a table of inner loops of the wrong size"
	.endif
	.endm

	.data
	.p2align 2
	.globl loops_word
loops_word:
	slot loops_word, kLoopFillWords, fill_words
	slot loops_word, kLoopCheckWords, check_words
	slot loops_word, kLoopInvertUp, invert_up
	slot loops_word, kLoopInvertDown, invert_down
	slot loops_word, kLoopRotateFill, rotate_fill
	slot loops_word, kLoopRotateUp, rotate_up
	slot loops_word, kLoopRotateDown, rotate_down
	slot loops_word, kLoopRandomFill, random_fill
	slot loops_word, kLoopRandomCheck, random_check
	slot loops_word, kLoopOwnAddressFill, own_address_fill
	slot loops_word, kLoopOwnAddressCheck, own_address_check
	slot loops_word, kLoopStrideFill, stride_fill
	slot loops_word, kLoopStrideCheck, stride_check
	slot loops_word, kLoopOthersFill, others_fill
	slot loops_word, kLoopBlockFill, block_fill
	slot loops_word, kLoopCopyWords, copy_words
	slot loops_word, kLoopPairCheck, pair_check
	slot loops_word, kLoopMoveRecheck, move_recheck
	table_end loops_word
	.globl loops_sse2
loops_sse2:
	slot loops_sse2, kLoopFillWords, fill_words_sse2
	slot loops_sse2, kLoopCheckWords, check_words_sse2
	slot loops_sse2, kLoopInvertUp, invert_up_sse2
	slot loops_sse2, kLoopInvertDown, invert_down_sse2
	slot loops_sse2, kLoopRotateFill, rotate_fill_sse2
	slot loops_sse2, kLoopRotateUp, rotate_up_sse2
	slot loops_sse2, kLoopRotateDown, rotate_down_sse2
	slot loops_sse2, kLoopRandomFill, random_fill_sse2
	slot loops_sse2, kLoopRandomCheck, random_check_sse2
	slot loops_sse2, kLoopOwnAddressFill, own_address_fill_sse2
	slot loops_sse2, kLoopOwnAddressCheck, own_address_check_sse2
	slot loops_sse2, kLoopStrideFill, stride_fill
	slot loops_sse2, kLoopStrideCheck, stride_check
	slot loops_sse2, kLoopOthersFill, others_fill_sse2
	slot loops_sse2, kLoopBlockFill, block_fill_sse2
	slot loops_sse2, kLoopCopyWords, copy_words_sse2
	slot loops_sse2, kLoopPairCheck, pair_check_sse2
	slot loops_sse2, kLoopMoveRecheck, move_recheck
	table_end loops_sse2
/* The SSE2 set with the random passes and the moving inversions'
 * read-compare-write passes on AVX2. */
	.globl loops_avx2
loops_avx2:
	slot loops_avx2, kLoopFillWords, fill_words_sse2
	slot loops_avx2, kLoopCheckWords, check_words_sse2
	slot loops_avx2, kLoopInvertUp, invert_up_avx2
	slot loops_avx2, kLoopInvertDown, invert_down_avx2
	slot loops_avx2, kLoopRotateFill, rotate_fill_sse2
	slot loops_avx2, kLoopRotateUp, rotate_up_avx2
	slot loops_avx2, kLoopRotateDown, rotate_down_avx2
	slot loops_avx2, kLoopRandomFill, random_fill_avx2
	slot loops_avx2, kLoopRandomCheck, random_check_avx2
	slot loops_avx2, kLoopOwnAddressFill, own_address_fill_sse2
	slot loops_avx2, kLoopOwnAddressCheck, own_address_check_sse2
	slot loops_avx2, kLoopStrideFill, stride_fill
	slot loops_avx2, kLoopStrideCheck, stride_check
	slot loops_avx2, kLoopOthersFill, others_fill_sse2
	slot loops_avx2, kLoopBlockFill, block_fill_sse2
	slot loops_avx2, kLoopCopyWords, copy_words_sse2
	slot loops_avx2, kLoopPairCheck, pair_check_sse2
	slot loops_avx2, kLoopMoveRecheck, move_recheck
	table_end loops_avx2

	.section .note.GNU-stack, "", @progbits
