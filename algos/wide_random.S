/* The wide loops of the random passes: random_fill and random_check on
 * SSE2 and on AVX2. */
#include "algos/wide_frame.h"

	.text
/* The mismatch paths gather in subsection 1, after the loops. */
	.subsection 1
wide_random_reports:
	.subsection 0

/* The random number generator's halves are multiply-with-carry generators
 * in base 2^16: a state s = c * 2^16 + x steps to a * x + c.  Modulo
 * m = a * 2^16 - 1 that is s * a, since a * 2^16 is 1 there: n steps
 * multiply by a^n mod m.  A state in [1, m - 1] (c below a) steps to
 * another one, so from there the state after n steps is s * a^n mod m
 * exactly; a seed outside that range comes into it within a few steps, or
 * stays at a fixed point (0 or m) for good.
 *
 * A window of 64 words (256 bytes) is made by four lanes of 16 words
 * each, a block each, whose start states are the window's start state
 * times a^16k mod m, k = 0..3.  They step as two vectors (the high halves,
 * the low), four steps a turn, and a turn's four vectors are transposed
 * into 16 bytes of each lane's block in the window's buffer.  The state
 * after the window, which lane 3 ends on, is the window's start state
 * times a^64 mod m.  Each step waits for the one before (a multiply and
 * two additions), so the windows are made two at a time, A and B, a pair
 * of 512 bytes: A's turns and B's alternate, and the processor runs one
 * chain of steps while the other waits.  The eight registers hold one
 * window's lanes and their turn, so a window's state waits in the frame
 * between its turns.  After each turn comes a block of the pair before.
 * The buffers are the generator's own (RandState's scratch, at R_WIN from
 * its state), so every processor that steps a generator of its own has
 * buffers of its own.  The word loop makes the same values one after the
 * other; tests on the host hold both to rand_step.  A pair whose start
 * state is outside [1, m - 1] in either half goes to the word loop.
 *
 * One step of four lanes: pmaddwd multiplies signed 16-bit halves, so x is
 * given its top bit flipped, x - 2^15 read as signed, and a * 2^15 added
 * back: a * (x - 2^15) + c * 1 + a * 2^15 = a * x + c.  c stays below a,
 * which is below 2^15 for both multipliers. */
/* The scratch in the generator's record (algos/rand_state.h), from its
 * state: two buffers of a pair's values, 512 bytes each. */
#define R_WIN 64
/* The frame's slots of the random passes. */
#define F_WINDOWS F_LOCAL               /* pairs of windows left */
#define F_BUF (F_LOCAL + 4)             /* the buffer of the pair made */
#define F_BUF_SUM (F_LOCAL + 8)         /* both buffers' addresses, added */
#define F_SAVED_EDX (F_LOCAL + 12)      /* EDX while a block is reported or
                                         * a pair's lanes start */
#define F_NEXT_H (F_LOCAL + 20)         /* the state after the pair made, */
#define F_NEXT_L (F_LOCAL + 24)         /* until the pass ends on it */
#define F_TURNS_END (F_LOCAL + 28)      /* SSE2: where a pair's turns end */
#define F_RK F_VEC                      /* the constants, 16 or 32 bytes */
/* A pair's lanes, started a pair ahead, and its windows' states between
 * turns, on the stack: no room in the image for 65 of them (SSE2 uses
 * half of each). */
#define F_PAIR FRAME
#define F_LANES4_A F_PAIR
#define F_LANES4_B (F_PAIR + 32)
#define F_STEP4_A (F_PAIR + 64)
#define F_STEP4_B (F_PAIR + 96)
#define F_LANES_A F_PAIR
#define F_LANES_B (F_PAIR + 64)
#define F_STEP_A (F_PAIR + 128)
#define F_STEP_B (F_PAIR + 192)
#define FRAME_RANDOM (FRAME + 256)     /* + 63 to align: at most 960 */
#define MUL_H 18000
#define MUL_L 30903
#define M_H 1179647999          /* 18000 * 2^16 - 1 */
#define M_L 2025259007          /* 30903 * 2^16 - 1 */
/* The SSE2 lanes' starts: C = a^16k mod m, k = 1..3, and C' = C * 2^32 / m
 * (rounded down) for each half; then a window's jump, a^64 mod m, on both
 * sets. */
#define CH16 188354804
#define QH16 685778913
#define CH32 825905092
#define QH32 3007028675
#define CH48 816086519
#define QH48 2971280341
#define CL16 897163478
#define QL16 1902614818
#define CL32 1992459982
#define QL32 4225410395
#define CL48 484334851
#define QL48 1027129042
#define CH64 878824092
#define QH64 3199700874
#define CL64 986871372
#define QL64 2092858371
/* A lane's start: the state at \s times C mod m, to \d, by Shoup's
 * method: q = s * C' / 2^32 is the quotient of s * C / m or one less, so
 * s * C - q * m, which fits in 32 bits, is the result or the result plus
 * m.  Three multiplies on the integer side, where a division took as long
 * as a block's work.  Clobbers EAX ECX EDX. */
	.macro lane_start s, d, m, c, cp
	mov \s, %ecx
	mov $\cp, %eax
	mul %ecx                        /* EDX = q */
	imul $\m, %edx, %edx
	imul $\c, %ecx, %eax
	sub %edx, %eax
	mov %eax, %edx
	sub $\m, %edx
	cmovae %edx, %eax
	mov %eax, \d
	.endm

/* The state at (%ebp) jumps a whole window (64 steps), to the state that
 * the window's last lane ends on.  The next window's lanes start from it,
 * so they wait for two multiplications on the integer side and not for
 * this window's last steps: the chains of steps of one window and the next
 * overlap.  Clobbers EAX ECX EDX. */
	.macro window_jump
	lane_start (%ebp), (%ebp), M_H, CH64, QH64
	lane_start 4(%ebp), 4(%ebp), M_L, CL64, QL64
	.endm

/* The four lanes of the window that starts at the state at (%ebp), to
 * \d(%ebx) (the high halves, then the low); then the state jumps to
 * the one after the window.
 * Clobbers EAX ECX EDX. */
	.macro lanes4 d
	mov (%ebp), %eax
	mov %eax, \d(%ebx)
	lane_start (%ebp), \d+4(%ebx), M_H, CH16, QH16
	lane_start (%ebp), \d+8(%ebx), M_H, CH32, QH32
	lane_start (%ebp), \d+12(%ebx), M_H, CH48, QH48
	mov 4(%ebp), %eax
	mov %eax, \d+16(%ebx)
	lane_start 4(%ebp), \d+20(%ebx), M_L, CL16, QL16
	lane_start 4(%ebp), \d+24(%ebx), M_L, CL32, QL32
	lane_start 4(%ebp), \d+28(%ebx), M_L, CL48, QL48
	window_jump
	.endm

/* A pair's lanes as a routine (they take as much code as the pair's
 * turns): the lanes of its two windows, from the state at (%ebp), to
 * the caller's F_LANES4_A and F_LANES4_B; the state jumps over the pair.
 * Clobbers EAX ECX EDX. */
random_pair_lanes4:
	push %ebx
	lea 8+F_LANES4_A(%esp), %ebx    /* the caller's frame */
	lanes4 0
	lanes4 32
	pop %ebx
	ret

/* A pair's lanes are started a pair ahead, in the frame: a window's
 * chain of steps can then begin as soon as the processor reaches its first
 * step, not after the lanes' multiplications (and the lanes' four words
 * reach the vector registers long after they were stored one by one).  The
 * state runs a pair ahead of the lanes in use; F_NEXT_H and F_NEXT_L keep
 * the one after the pair being made, for the state to end on
 * (`lanes_done`). */
	.macro lanes_save
	mov (%ebp), %eax
	mov %eax, F_NEXT_H(%esp)
	mov 4(%ebp), %eax
	mov %eax, F_NEXT_L(%esp)
	.endm
	.macro lanes_done
	mov F_NEXT_H(%esp), %eax
	mov %eax, (%ebp)
	mov F_NEXT_L(%esp), %eax
	mov %eax, 4(%ebp)
	.endm

/* One step of the lanes, xmm0 the high halves, xmm1 the low: the values
 * into xmm\o.  xmm7 the top bit of x; xmm6 scratch. */
	.macro step4 o
	pxor %xmm7, %xmm0
	pmaddwd F_RK+16(%esp), %xmm0
	paddd F_RK+32(%esp), %xmm0
	pxor %xmm7, %xmm1
	pmaddwd F_RK+48(%esp), %xmm1
	paddd F_RK+64(%esp), %xmm1
	movdqa %xmm0, %xmm\o
	pslld $16, %xmm\o
	movdqa %xmm1, %xmm6
	pand F_RK+144(%esp), %xmm6
	por %xmm6, %xmm\o
	.endm

/* One turn of the lanes whose state is at \from(\base): four
 * steps, 16 values, each lane's four transposed into its stretch of the
 * buffer at \out from EDX (lane k at 64k); the state after them to
 * \to(%esp), where the window's next turn takes it up.  Uses xmm0-7. */
	.macro turn4 base, from, out, to
	movdqa \from(\base), %xmm0
	movdqa \from+16(\base), %xmm1
	movdqa F_RK(%esp), %xmm7
	step4 2
	step4 3
	step4 4
	step4 5
	.ifnb \to
	movdqa %xmm0, \to(%esp)
	movdqa %xmm1, \to+16(%esp)
	.endif
	movdqa %xmm2, %xmm6             /* the 4 x 4 transpose */
	punpckldq %xmm3, %xmm6
	punpckhdq %xmm3, %xmm2
	movdqa %xmm4, %xmm7
	punpckldq %xmm5, %xmm7
	punpckhdq %xmm5, %xmm4
	movdqa %xmm6, %xmm3
	punpcklqdq %xmm7, %xmm3         /* the first lane's four words */
	punpckhqdq %xmm7, %xmm6         /* the second's */
	movdqa %xmm2, %xmm5
	punpcklqdq %xmm4, %xmm5         /* the third's */
	punpckhqdq %xmm4, %xmm2         /* the fourth's */
	movdqa %xmm3, \out(%edx)
	movdqa %xmm6, \out+64(%edx)
	movdqa %xmm5, \out+128(%edx)
	movdqa %xmm2, \out+192(%edx)
	.endm

/* The turns of a pair of windows A and B into the buffer at EDX, as the
 * AVX2 ones (pair_turns8): A's and B's alternating, \block (a block of the
 * pair before) after each, the next pair's lanes started after the first
 * turns.  Turn t of A fills 16 bytes of each of the first four blocks'
 * stretches, at 16t, B's of the last four, at 256 + 16t.  ECX points at
 * the windows' lanes for the first turns, at their states after. */
	.macro pair_turns4 block
	lea 64(%edx), %eax
	mov %eax, F_TURNS_END(%esp)
	lea F_LANES4_A(%esp), %ecx
11:	turn4 %ecx, 0, 0, F_STEP4_A
	\block
	turn4 %ecx, 32, 256, F_STEP4_B
	\block
	add $16, %edx
	lea F_STEP4_A(%esp), %eax
	cmp %eax, %ecx
	je 12f
	next_pair random_pair_lanes4
	lea F_STEP4_A(%esp), %ecx
12:	cmp F_TURNS_END(%esp), %edx
	jb 11b
	.endm

/* After a pair's first turns: the next pair's lanes. */
	.macro next_pair lanes
	mov %edx, F_SAVED_EDX(%esp)
	lanes_save
	call \lanes
	mov F_SAVED_EDX(%esp), %edx
	.endm

/* The fill's block: the buffer's 64 bytes at EBX into the block at EDI.
 * Uses xmm2-5; EBX and EDI move on. */
	.macro random_fill_block
	load4 %ebx, 2, 3, 4, 5, 0
	store4 movntdq, 2, 3, 4, 5
	add $64, %ebx
	add $64, %edi
	.endm

/* The check's block: each word must hold the buffer's value ^ flip (at
 * F_RK+112), each read xor its value the flip, and gets its complement:
 * the complement of what it held, when that was right, or else value ^
 * ~flip (at F_RK+128).  xmm2-5 the reads, xmm6, xmm7 scratch. */
	.macro random_check_block
	load4 %edi, 2, 3, 4, 5, 0
	movdqa %xmm2, %xmm6
	pxor 0(%ebx), %xmm6
	pcmpeqd F_RK+112(%esp), %xmm6
	.irp r, 3, 4, 5
	movdqa %xmm\r, %xmm7
	pxor 16*(\r-2)(%ebx), %xmm7
	pcmpeqd F_RK+112(%esp), %xmm7
	pand %xmm7, %xmm6
	.endr
	pmovmskb %xmm6, %eax
	cmp $0xFFFF, %eax
	jne 7f
	pcmpeqd %xmm7, %xmm7
	.irp r, 2, 3, 4, 5
	pxor %xmm7, %xmm\r
	.endr
	store4 movdqa, 2, 3, 4, 5
8:	add $64, %ebx
	add $64, %edi
	.subsection 1
7:	movdqa %xmm2, F_READ(%esp)
	movdqa %xmm3, F_READ+16(%esp)
	movdqa %xmm4, F_READ+32(%esp)
	movdqa %xmm5, F_READ+48(%esp)
	.irp o, 0, 16, 32, 48
	movdqa \o(%ebx), %xmm6
	pxor F_RK+112(%esp), %xmm6
	movdqa %xmm6, F_EXP+\o(%esp)
	.endr
	mov %edx, F_SAVED_EDX(%esp)
	mov %edi, %edx
	mov $kReportUp, %eax
	call wide_report
	mov F_SAVED_EDX(%esp), %edx
	.irp o, 0, 16, 32, 48
	movdqa \o(%ebx), %xmm6
	pxor F_RK+128(%esp), %xmm6
	movdqa %xmm6, \o(%edi)
	.endr
	jmp 8b
	.subsection 0
	.endm

/* To \out when either half of the state at (%ebp) is outside [1, m - 1],
 * where no lanes can start, else to \in. */
	.macro lanes_in_range out, in
	mov (%ebp), %eax
	dec %eax
	cmp $(M_H - 1), %eax            /* 0 and m and above fail both ways */
	jae \out
	mov 4(%ebp), %eax
	dec %eax
	cmp $(M_L - 1), %eax
	jb \in
	jmp \out
	.endm

/* The windows of a random pass from EDI in pairs, F_WINDOWS of them (512
 * bytes each), the state at (%ebp); EDI ends after them.  While one pair
 * is stored or checked from one buffer (F_BUF), `turns` makes the next
 * one's values in the other (F_BUF_SUM holds the sum of both addresses),
 * with \block (of the pair before) after each turn, so the arithmetic runs
 * under the memory traffic; the last pair's blocks are `blocks` calls of
 * \block.  Pairs are left to the word loop (`word_window`,
 * which takes EDI and moves it on) until the state is in the lanes'
 * range; it then stays there.  `lanes` starts a pair's lanes and leaves
 * the state after the pair; `lanes_done` ends the pass's state after the
 * last pair made by lanes. */
	.macro random_pairs block, word_window, lanes, turns, blocks
	lea R_WIN(%ebp), %eax
	mov %eax, F_BUF(%esp)
	lea R_WIN+512(%ebp), %edx
	add %edx, %eax
	mov %eax, F_BUF_SUM(%esp)
1:	cmpl $0, F_WINDOWS(%esp)
	je 9f
	lanes_in_range 2f, 3f
2:	\word_window
	decl F_WINDOWS(%esp)
	jmp 1b
3:	call \lanes                     /* the first pair's values */
	mov F_BUF(%esp), %edx
	\turns
5:	mov F_BUF(%esp), %ebx
	decl F_WINDOWS(%esp)
	jz 0f                           /* the last pair: no next one */
	mov F_BUF_SUM(%esp), %edx
	sub %ebx, %edx                  /* the other buffer */
	mov %edx, F_BUF(%esp)
	\turns \block
	jmp 5b
0:	mov $\blocks, %ecx
13:	\block
	dec %ecx
	jnz 13b
	lanes_done
9:
	.endm

/* From the split of an ascending range: F_WINDOWS the whole pairs of
 * windows, 512 bytes each. */
	.macro split_windows
	mov F_BLOCKS(%esp), %ecx
	shr $3, %ecx
	mov %ecx, F_WINDOWS(%esp)
	.endm

/* The random passes' arguments: EDI the block, ESI lim, EBP the state;
 * then the range split into whole windows. */
	.macro random_args
	ldarg 1, %edi
	ldarg 2, %esi
	ldarg 3, %ebp
	split_up
	split_windows
	.endm

	.macro random_constant v, o
	mov $(\v), %eax
	bcast %eax, 0
	movdqa %xmm0, F_RK+\o(%esp)
	.endm
	.macro random_constants
	random_constant 0x8000, 0
	random_constant 0x10000 + MUL_H, 16
	random_constant MUL_H << 15, 32
	random_constant 0x10000 + MUL_L, 48
	random_constant MUL_L << 15, 64
	random_constant 0xFFFF, 144
	.endm

	.macro fill_word_window
	lea 512(%edi), %eax
	call3 random_fill, %edi, %eax, %ebp
	add $512, %edi
	.endm
	.macro check_word_window
	lea 512(%edi), %edx
	ldarg 4, %eax
	call4 random_check, %edi, %edx, %ebp, %eax
	add $512, %edi
	.endm

/* random_fill_sse2(a, lim, state).  EDI the block, ESI lim, EBP state. */
	.globl random_fill_sse2
random_fill_sse2:
	enter FRAME_RANDOM
	random_args
	mov F_HEAD(%esp), %eax
	call3 random_fill, %edi, %eax, %ebp
	random_constants
	mov F_HEAD(%esp), %edi
	random_pairs random_fill_block, fill_word_window, random_pair_lanes4, pair_turns4, 8
	sfence
	call3 random_fill, %edi, %esi, %ebp
	leave_frame

/* random_check_sse2(a, lim, state, flip). */
	.globl random_check_sse2
random_check_sse2:
	enter FRAME_RANDOM
	random_args
	ldarg 4, %eax
	mov F_HEAD(%esp), %edx
	call4 random_check, %edi, %edx, %ebp, %eax
	random_constants
	ldarg 4, %eax
	bcast %eax, 0
	movdqa %xmm0, F_RK+112(%esp)
	pcmpeqd %xmm1, %xmm1
	pxor %xmm1, %xmm0
	movdqa %xmm0, F_RK+128(%esp)
	mov F_HEAD(%esp), %edi
	random_pairs random_check_block, check_word_window, random_pair_lanes4, pair_turns4, 8
	ldarg 4, %eax
	call4 random_check, %edi, %esi, %ebp, %eax
	leave_frame

/* The random passes on AVX2: the same buffers and values, made by windows
 * of 64 words, eight lanes of 8 words, half a block each (lane k starts
 * at the window's state times a^8k mod m), that step in 256-bit registers:
 * ymm0 the high halves, ymm1 the low; each register's low 128 bits hold
 * lanes 0, 2, 4, 6 and its high 128 bits lanes 1, 3, 5, 7.  A step's two
 * halves are put together with vpblendw (the high half's x above the low
 * half's); a turn is four steps, whose values are transposed in registers
 * within each 128-bit half, so that each result holds four values of two
 * neighbouring lanes (2p low, 2p + 1 high: block p's halves) and is
 * stored whole: a turn fills 128 bytes of the buffer, the pair p at 32p.
 *
 * One chain of multiplications per half would make every step wait for
 * the one before (a multiply and two additions), so the windows are made
 * two at a time, A and B, a pair of 512 bytes: A's turns and B's
 * alternate, and the processor runs one chain while the other waits.  The
 * eight registers hold one window's lanes and their turn, so a window's
 * state waits in the frame between its two turns (F_STEP_A, F_STEP_B).
 * A pair's lanes are started a pair ahead (F_LANES_A, F_LANES_B), from the state jumped by whole windows, so that its chains
 * need not wait for the lanes' multiplications either.  A block's values
 * are put together from 16 bytes of each of its window's turns.  After
 * each turn come two blocks of the pair before; they may use ymm2-7.
 * Three-operand instructions need no copies.  The blocks use VEX
 * instructions only, and vzeroupper comes before any call and the
 * return: legacy SSE code after 256-bit code costs a transition on some
 * processors.
 *
 * The constants (the top bit of x, the multipliers and the halves'
 * additions, the check's flip) sit at F_RK, 32 bytes each. */

/* The lanes' starts, the eight lanes of one half at once: s * C mod m for
 * the lanes' C = a^8k mod m, by Shoup's method.  With C' = C * 2^32 / m
 * (rounded down), q = s * C' / 2^32 is the quotient of s * C / m or one
 * less, so s * C - q * m, which fits in 32 bits, is the result or the
 * result plus m.  Per half, in the lanes' order in their registers: C,
 * C', and the odd lanes' C' in the even places, where vpmuludq takes its
 * factors; then m eight times for each half. */
	.section .rodata
	.balign 32
lanes8_k:
	.long 1, 188354804, 825905092, 816086519, 438204686, 912515837, 355820667, 1139564276
	.long 3, 685778913, 3007028675, 2971280341, 1595454573, 3322368774, 1295503514, 4149026914
	.long 685778913, 0, 2971280341, 0, 3322368774, 0, 4149026914, 0
	.long 1, 897163478, 1992459982, 484334851, 500703833, 510579039, 922591391, 1441847744
	.long 2, 1902614818, 4225410395, 1027129042, 1061842747, 1082785099, 1956539799, 3057726880
	.long 1902614818, 0, 1027129042, 0, 1082785099, 0, 3057726880, 0
	.irp v, M_H, M_L
	.rept 8
	.long \v
	.endr
	.endr
	.text

/* Eight lanes of one half into \d: the state in every lane of ymm7 times
 * the C at \t(%eax), reduced by the m at \m(%eax); vpminud takes the
 * result less m where that does not wrap.  Uses ymm4-6. */
	.macro lanes8 t, m, d
	vpmuludq \t+32(%eax), %ymm7, %ymm5     /* the even lanes' s * C' */
	vpmuludq \t+64(%eax), %ymm7, %ymm6     /* the odd lanes' */
	vpsrlq $32, %ymm5, %ymm5
	vpblendd $0xAA, %ymm6, %ymm5, %ymm5
	vpmulld \m(%eax), %ymm5, %ymm5
	vpmulld \t(%eax), %ymm7, %ymm6
	vpsubd %ymm5, %ymm6, \d
	vpsubd \m(%eax), \d, %ymm4
	vpminud %ymm4, \d, \d
	.endm

/* The eight lanes of the window that starts at the state at (%ebp), into
 * ymm\h and ymm\l, EAX the address of lanes8_k; then the state jumps to
 * the one after the window.  Clobbers EAX ECX EDX, ymm4-7. */
	.macro random_lanes8 h=0, l=1
	vpbroadcastd (%ebp), %ymm7
	lanes8 0, 192, %ymm\h
	vpbroadcastd 4(%ebp), %ymm7
	lanes8 96, 224, %ymm\l
	window_jump
	.endm

/* A pair's lanes as a routine, as random_pair_lanes4: the lanes of its two
 * windows, from the state at (%ebp), to the caller's F_LANES_A and
 * F_LANES_B; the state jumps over the pair.  Clobbers EAX ECX EDX,
 * ymm2-7. */
random_pair_lanes8:
	push %ebx
	lea 8+F_LANES_A(%esp), %ebx     /* the caller's frame */
	call 1f
1:	pop %eax
	add $(lanes8_k - 1b), %eax
	push %eax
	random_lanes8 2, 3
	vmovdqa %ymm2, 0(%ebx)
	vmovdqa %ymm3, 32(%ebx)
	mov (%esp), %eax
	random_lanes8 2, 3
	vmovdqa %ymm2, 64(%ebx)
	vmovdqa %ymm3, 96(%ebx)
	pop %eax
	pop %ebx
	ret

/* One step of the lanes; the values into ymm\o.  The top bit of x in
 * ymm7, the multipliers in ymm5 and ymm6 (which the last step's values and
 * the transpose take afterwards), the additions from the frame. */
	.macro step8 o
	vpxor %ymm7, %ymm0, %ymm0
	vpmaddwd %ymm5, %ymm0, %ymm0
	vpaddd F_RK+64(%esp), %ymm0, %ymm0
	vpxor %ymm7, %ymm1, %ymm1
	vpmaddwd %ymm6, %ymm1, %ymm1
	vpaddd F_RK+128(%esp), %ymm1, %ymm1
	vpslld $16, %ymm0, %ymm\o
	vpblendw $0x55, %ymm1, %ymm\o, %ymm\o
	.endm

/* One turn of the lanes whose state is at \from(\base): four
 * steps, transposed within each 128-bit half, to the 128 bytes at \out
 * from EDX; the state after them to \to, where the window's next turn
 * takes it up.  Uses ymm0-7. */
	.macro turn8 base, from, out, to
	vmovdqa \from(\base), %ymm0
	vmovdqa \from+32(\base), %ymm1
	vmovdqa F_RK(%esp), %ymm7
	vmovdqa F_RK+32(%esp), %ymm5
	vmovdqa F_RK+96(%esp), %ymm6
	step8 2
	step8 3
	vpunpckldq %ymm3, %ymm2, %ymm4  /* steps 0, 1 of the pairs 0, 1 */
	vpunpckhdq %ymm3, %ymm2, %ymm2  /* of the pairs 2, 3 */
	step8 3
	step8 5
	.ifnb \to
	vmovdqa %ymm0, \to(%esp)
	vmovdqa %ymm1, \to+32(%esp)
	.endif
	vpunpckldq %ymm5, %ymm3, %ymm6  /* steps 2, 3 of the pairs 0, 1 */
	vpunpckhdq %ymm5, %ymm3, %ymm3  /* of the pairs 2, 3 */
	vpunpcklqdq %ymm6, %ymm4, %ymm5 /* pair 0: lanes 0 and 1 */
	vpunpckhqdq %ymm6, %ymm4, %ymm4 /* pair 1 */
	vpunpcklqdq %ymm3, %ymm2, %ymm6 /* pair 2 */
	vpunpckhqdq %ymm3, %ymm2, %ymm2 /* pair 3 */
	vmovdqa %ymm5, \out(%edx)
	vmovdqa %ymm4, \out+32(%edx)
	vmovdqa %ymm6, \out+64(%edx)
	vmovdqa %ymm2, \out+96(%edx)
	.endm

/* The turns of a pair of windows A and B into the buffer at EDX, A's and
 * B's alternating so that the two chains of steps overlap, with \block
 * (two blocks of the pair before) after each.  Turn t of A fills the
 * buffer's 128 bytes at 256t, B's those at 256t + 128.  After the first
 * turns the lanes of the next pair are started (lanes_save keeps the state
 * after this pair, for the pass to end on).  ECX points at the windows'
 * lanes for the first turns, at their states after.  Clobbers EAX ECX
 * EDX, ymm0-7. */
	.macro pair_turns8 block
	lea F_LANES_A(%esp), %ecx
11:	turn8 %ecx, 0, 0, F_STEP_A
	\block
	turn8 %ecx, 64, 128, F_STEP_B
	\block
	add $256, %edx
	lea F_STEP_A(%esp), %eax
	cmp %eax, %ecx
	je 12f
	next_pair random_pair_lanes8
	lea F_STEP_A(%esp), %ecx
	jmp 11b
12:
	.endm

/* The values of block p + \h of a pair of windows (EBX the buffer's pair
 * p of lanes, 2p and 2p + 1 of A for p < 4, of B above), the block's
 * first 32 bytes (lane 2p's) into ymm\lo and its last (lane 2p + 1's)
 * into ymm\hi: 16 bytes from each of its window's turns. */
	.macro block_values8 h, lo, hi
	vmovdqa 32*\h(%ebx), %xmm\lo
	vinserti128 $1, 256+32*\h(%ebx), %ymm\lo, %ymm\lo
	vmovdqa 16+32*\h(%ebx), %xmm\hi
	vinserti128 $1, 272+32*\h(%ebx), %ymm\hi, %ymm\hi
	.endm

/* The fill's two blocks, p and p + 1, into the 128 bytes at EDI. */
	.macro random_fill_pair8
	.irp h, 0, 1
	block_values8 \h, 4, 5
	vmovntdq %ymm4, 64*\h(%edi)
	vmovntdq %ymm5, 64*\h+32(%edi)
	.endr
	add $64, %ebx
	add $128, %edi
	.endm

/* Each word must hold the buffer's value ^ flip and gets its complement:
 * the complement of what it held, when that was right.  A block that
 * differs goes to wide_report as the SSE2 loop's does, and then gets the
 * complements of what it had to hold.  The line 2 KB ahead is asked for
 * early: with the arithmetic of the next window between the blocks, the
 * processor's own prefetchers fall behind (a sixth of the time on the
 * host's memory).  Processors with AVX2 report memory errors by machine
 * check, not by a parity NMI. */
/* The block of the check that expects the complements of the values and
 * leaves the values themselves: each read xor its value must be all ones
 * (vptest's CF, once for both halves, against the flip's ones at F_RK+160).
 * The values go back to memory as they are, right or wrong, so they are
 * stored before the test.  A block that differs is reported from the
 * reads, each one its value xor the difference.  EDI moves on. */
	.macro check_block8_ones h
	prefetcht0 2048(%edi)
	block_values8 \h, 6, 7
	vpxor 0(%edi), %ymm6, %ymm4
	vpxor 32(%edi), %ymm7, %ymm5
	vmovdqa %ymm6, 0(%edi)
	vmovdqa %ymm7, 32(%edi)
	vpand %ymm5, %ymm4, %ymm2
	vptest F_RK+160(%esp), %ymm2
	jnc 7f
8:	add $64, %edi
	.subsection 1
7:	vpxor %ymm6, %ymm4, %ymm4
	vpxor %ymm7, %ymm5, %ymm5
	vmovdqu %ymm4, F_READ(%esp)
	vmovdqu %ymm5, F_READ+32(%esp)
	vpxor F_RK+160(%esp), %ymm6, %ymm4
	vpxor F_RK+160(%esp), %ymm7, %ymm5
	vmovdqu %ymm4, F_EXP(%esp)
	vmovdqu %ymm5, F_EXP+32(%esp)
	report_avx2
	jmp 8b
	.subsection 0
	.endm

/* A failing block's report, from a check's blocks: the reads at F_READ and
 * what the words had to hold at F_EXP.  wide_report keeps xmm0-7, the
 * lanes' lower halves; their upper halves wait at F_RK+192 meanwhile.
 * ymm2-7 are lost. */
	.macro report_avx2
	vextracti128 $1, %ymm0, F_RK+192(%esp)
	vextracti128 $1, %ymm1, F_RK+208(%esp)
	vzeroupper
	mov %edx, F_SAVED_EDX(%esp)
	mov %edi, %edx
	mov $kReportUp, %eax
	call wide_report
	mov F_SAVED_EDX(%esp), %edx
	vinserti128 $1, F_RK+192(%esp), %ymm0, %ymm0
	vinserti128 $1, F_RK+208(%esp), %ymm1, %ymm1
	.endm

/* The block of the check for the flip 0 (\flip zero) or any other: the
 * reads in ymm4, ymm5, their complements stored from there. */
	.macro check_block8 flip, h
	prefetcht0 2048(%edi)
	block_values8 \h, 6, 7
	vmovdqa 0(%edi), %ymm4
	vmovdqa 32(%edi), %ymm5
	vpxor %ymm4, %ymm6, %ymm6
	vpxor %ymm5, %ymm7, %ymm7
	.ifnc \flip, zero
	vpxor F_RK+160(%esp), %ymm6, %ymm6
	vpxor F_RK+160(%esp), %ymm7, %ymm7
	.endif
	vpor %ymm7, %ymm6, %ymm6
	vptest %ymm6, %ymm6
	jnz 7f
8:	vpxor %ymm3, %ymm4, %ymm4
	vpxor %ymm3, %ymm5, %ymm5
	vmovdqa %ymm4, 0(%edi)
	vmovdqa %ymm5, 32(%edi)
	add $64, %edi
	.subsection 1
7:	vmovdqu %ymm4, F_READ(%esp)
	vmovdqu %ymm5, F_READ+32(%esp)
	block_values8 \h, 4, 5
	vpxor F_RK+160(%esp), %ymm4, %ymm4
	vpxor F_RK+160(%esp), %ymm5, %ymm5
	vmovdqu %ymm4, F_EXP(%esp)
	vmovdqu %ymm5, F_EXP+32(%esp)
	report_avx2
	vmovdqu F_EXP(%esp), %ymm4      /* what the words had to hold */
	vmovdqu F_EXP+32(%esp), %ymm5
	vpcmpeqd %ymm3, %ymm3, %ymm3
	jmp 8b
	.subsection 0
	.endm

/* The check's two blocks, p and p + 1: one set of loops for each
 * flip the tests use (none, every bit), which spares the flip's xors, and
 * one for any other.  ymm3 holds all ones for the complements. */
	.macro check_pair8_ones
	check_block8_ones 0
	check_block8_ones 1
	add $64, %ebx
	.endm
	.irp f, zero, any
	.macro check_pair8_\f
	vpcmpeqd %ymm3, %ymm3, %ymm3
	check_block8 \f, 0
	check_block8 \f, 1
	add $64, %ebx
	.endm
	.endr

	.macro random_constant_y v, o
	mov $(\v), %eax
	vmovd %eax, %xmm0
	vpbroadcastd %xmm0, %ymm0
	vmovdqa %ymm0, F_RK+\o(%esp)
	.endm
	.macro random_constants_avx2
	random_constant_y 0x8000, 0
	random_constant_y 0x10000 + MUL_H, 32
	random_constant_y MUL_H << 15, 64
	random_constant_y 0x10000 + MUL_L, 96
	random_constant_y MUL_L << 15, 128
	.endm

/* The word loop's windows, after vzeroupper. */
	.macro fill_word_window_avx2
	vzeroupper
	fill_word_window
	.endm
	.macro check_word_window_avx2
	vzeroupper
	check_word_window
	.endm

/* The windows of an AVX2 pass, in pairs. */
	.macro windows_avx2 block, word_window
	random_pairs \block, \word_window, random_pair_lanes8, pair_turns8, 4
	.endm

/* random_fill_avx2(a, lim, state), random_check_avx2(a, lim, state, flip):
 * as random_fill_sse2 and random_check_sse2. */
	.globl random_fill_avx2
random_fill_avx2:
	enter FRAME_RANDOM, 64
	random_args
	mov F_HEAD(%esp), %eax
	call3 random_fill, %edi, %eax, %ebp
	random_constants_avx2
	mov F_HEAD(%esp), %edi
	windows_avx2 random_fill_pair8, fill_word_window_avx2
	sfence
	vzeroupper
	call3 random_fill, %edi, %esi, %ebp
	leave_frame

	.globl random_check_avx2
random_check_avx2:
	enter FRAME_RANDOM, 64
	random_args
	ldarg 4, %eax
	mov F_HEAD(%esp), %edx
	call4 random_check, %edi, %edx, %ebp, %eax
	random_constants_avx2
	ldarg 4, %eax
	vmovd %eax, %xmm0
	vpbroadcastd %xmm0, %ymm0
	vmovdqa %ymm0, F_RK+160(%esp)
	mov F_HEAD(%esp), %edi
	ldarg 4, %eax
	inc %eax
	cmp $1, %eax
	ja .Lcheck_any
	jb .Lcheck_ones
	windows_avx2 check_pair8_zero, check_word_window_avx2
	jmp .Lcheck_done
.Lcheck_ones:
	windows_avx2 check_pair8_ones, check_word_window_avx2
	jmp .Lcheck_done
.Lcheck_any:
	windows_avx2 check_pair8_any, check_word_window_avx2
.Lcheck_done:
	vzeroupper
	ldarg 4, %eax
	call4 random_check, %edi, %esi, %ebp, %eax
	leave_frame

	.section .note.GNU-stack, "", @progbits
