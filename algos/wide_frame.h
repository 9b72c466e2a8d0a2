/* The frame and the shared steps of the wide inner loops (the wide_*.S
 * files): SSE2, 16 bytes a step, four steps (one 64-byte block, a cache
 * line) a turn; the moving inversions' read-compare-write passes
 * (movinv1's and the rotating pattern's) and the random passes also on
 * AVX2, 32 bytes a step.  Assembly only.
 *
 * Each routine has the signature and the effect of the word loop of the same
 * name in inner_loops.S.  The words before the first 64-byte boundary and
 * after the last whole block are left to the word loop itself, so the wide
 * body only ever sees aligned blocks.  Ascending routines walk their blocks
 * upwards, descending ones downwards; the words of one block are handled at
 * once.
 *
 * While a block is handled, EDI holds its lowest address (ESI in the block
 * move test's loops): a parity error's NMI names the block, at most 60 bytes
 * below the failing word.  A block whose reads differ from what it must hold
 * goes to wide_report (wide_report.S) with the four 16-byte reads spilled
 * to the frame (the random passes read into other registers and spill
 * those): every failing word is reported from those values, in the walk's
 * order (downwards in a descending pass, as the word loop reports them),
 * then the loop goes on.  A second read of memory could miss a fault that
 * came and went.
 *
 * Pure fills (fill_words, rotate_fill, random_fill, own_address_fill,
 * block_fill) and the block move test's copies store with movntdq: the data
 * goes to memory without the line being read first (a third of a copy's
 * traffic), and the next sweep, a whole range or half a chunk later, would
 * find it in memory rather than in a cache anyway.  They end with sfence,
 * so the next read sees the data.  The modulo-20 fill leaves one word of
 * each group alone, so its lines are never whole and it stores through the
 * cache; read-compare-write loops store into the lines they have just read.
 *
 * The frame: every routine saves the four kept registers, then aligns ESP
 * down to 16 bytes (or more) below room for its locals; ESP stays there,
 * so that calls to the word loops and to the reporters find the stack
 * aligned, and the entry ESP is kept at F_OLD.  The SSE registers are not
 * kept across calls (reporters may use them on a host); wide_report keeps
 * them itself.  The mismatch paths gather in subsection 1, after the
 * loops of their file. */
#pragma once

#ifdef __ASSEMBLER__
#include "algos/wide_layout.h"

/* The frame, from the aligned ESP.  The first part is the same in every
 * routine: wide_report finds the reads and what they had to be there. */
#define F_ARGS 0        /* outgoing arguments, up to 5 */
#define F_READ 32       /* a failing block's reads, 16 words */
#define F_EXP 96        /* what the block's words had to hold */
#define F_XMM 160       /* xmm0-7 while wide_report calls reporters */
#define F_GPR 288       /* the seven general registers, likewise */
#define F_OLD 316       /* ESP at entry, after the four pushes */
/* The range's split (split_up, split_down) into a head for the word loop,
 * whole blocks and a tail for the word loop, in the walk's order. */
#define F_HEAD 320      /* where the head meets the blocks */
#define F_BLOCKS 324    /* the whole blocks */
#define F_TAIL 328      /* where the blocks meet the tail */
/* Each family names its own slots in these two areas, in its own file. */
#define F_LOCAL 332     /* scalars, 13 words */
#define F_VEC 384       /* vectors, 256 bytes, 32-byte aligned in a frame
                         * aligned to 32 or more */
#define FRAME 640       /* + 63 to align: the frame takes at most 704 */

/* Arguments: the entry ESP is at F_OLD; the four pushes are 16 bytes. */
	.macro ldarg n, reg
	mov F_OLD(%esp), \reg
	mov (16 + 4 * \n)(\reg), \reg
	.endm

	.macro enter size, align=16
	push %ebp
	push %ebx
	push %esi
	push %edi
	mov %esp, %eax
	sub $(\size + \align - 1), %esp
	and $-\align, %esp
	mov %eax, F_OLD(%esp)
	.endm

	.macro leave_frame
	mov F_OLD(%esp), %esp
	pop %edi
	pop %esi
	pop %ebx
	pop %ebp
	ret
	.endm

/* Calls fn(a1, ...) with the arguments in the frame's outgoing slots.  The
 * word loops keep EBX ESI EDI EBP. */
	.macro call2 fn, a1, a2
	mov \a1, F_ARGS(%esp)
	mov \a2, F_ARGS+4(%esp)
	call \fn
	.endm
	.macro call3 fn, a1, a2, a3
	mov \a3, F_ARGS+8(%esp)
	call2 \fn, \a1, \a2
	.endm
	.macro call4 fn, a1, a2, a3, a4
	mov \a4, F_ARGS+12(%esp)
	call3 \fn, \a1, \a2, \a3
	.endm

/* From EDI = a and ESI = lim, an ascending range: F_HEAD the end of the
 * head (the first 64-byte boundary, or lim when that comes first),
 * F_BLOCKS the whole blocks after it, F_TAIL where they end and the tail
 * begins.  lim - a is the length modulo 2^32: a lim of 0 is the top of the
 * address space. */
	.macro split_up
	mov %edi, %ecx
	neg %ecx
	and $63, %ecx
	mov %esi, %edx
	sub %edi, %edx
	cmp %edx, %ecx
	jbe 1f
	mov %edx, %ecx
1:	lea (%edi,%ecx), %eax
	mov %eax, F_HEAD(%esp)
	sub %ecx, %edx
	mov %edx, %ecx
	shr $6, %ecx
	mov %ecx, F_BLOCKS(%esp)
	and $-64, %edx
	add %eax, %edx
	mov %edx, F_TAIL(%esp)
	.endm

/* From ESI = lo and EDI = hi (both included), a descending range: F_HEAD
 * the lowest word of the top part (the words above the last 64-byte
 * boundary below hi + 4, or lo), F_BLOCKS the whole blocks below it,
 * F_TAIL the bottom of the lowest block, where the bottom part ends
 * (exclusive).  Either part may be empty: F_HEAD is then hi + 4, or F_TAIL
 * is lo. */
	.macro split_down
	lea 4(%edi), %eax               /* the exclusive end; 0 at the top */
	mov %eax, %ecx
	and $63, %ecx                   /* bytes above the boundary */
	mov %eax, %edx
	sub %esi, %edx                  /* bytes in all */
	cmp %edx, %ecx
	jbe 1f
	mov %edx, %ecx
1:	sub %ecx, %eax
	mov %eax, F_HEAD(%esp)
	sub %ecx, %edx
	mov %edx, %ecx
	shr $6, %ecx
	mov %ecx, F_BLOCKS(%esp)
	and $63, %edx
	add %esi, %edx
	mov %edx, F_TAIL(%esp)
	.endm

/* Sets xmm\r to four copies of the general register \g. */
	.macro bcast g, r
	movd \g, %xmm\r
	pshufd $0, %xmm\r, %xmm\r
	.endm

/* The four reads xmm0-3 of the block at EDI against xmm\e (one pattern for
 * all words); on a difference, the block goes to wide_report in `mode`.
 * Uses xmm4, xmm5 (not \e), EAX. */
	.macro check_bcast e, mode, base=%edi
	movdqa %xmm0, %xmm4
	pcmpeqd %xmm\e, %xmm4
	movdqa %xmm1, %xmm5
	pcmpeqd %xmm\e, %xmm5
	pand %xmm5, %xmm4
	movdqa %xmm2, %xmm5
	pcmpeqd %xmm\e, %xmm5
	pand %xmm5, %xmm4
	movdqa %xmm3, %xmm5
	pcmpeqd %xmm\e, %xmm5
	pand %xmm5, %xmm4
	pmovmskb %xmm4, %eax
	cmp $0xFFFF, %eax
	jne 7f
8:
	.subsection 1
7:	spill_reads
	movdqa %xmm\e, F_EXP(%esp)
	movdqa %xmm\e, F_EXP+16(%esp)
	movdqa %xmm\e, F_EXP+32(%esp)
	movdqa %xmm\e, F_EXP+48(%esp)
	mov \base, %edx
	mov $\mode, %eax
	call wide_report
	jmp 8b
	.subsection 0
	.endm

/* The same against the four expected blocks at \t(%ebx) (aligned). */
	.macro check_table t, mode
	movdqa %xmm0, %xmm4
	pcmpeqd \t(%ebx), %xmm4
	movdqa %xmm1, %xmm5
	pcmpeqd \t+16(%ebx), %xmm5
	pand %xmm5, %xmm4
	movdqa %xmm2, %xmm5
	pcmpeqd \t+32(%ebx), %xmm5
	pand %xmm5, %xmm4
	movdqa %xmm3, %xmm5
	pcmpeqd \t+48(%ebx), %xmm5
	pand %xmm5, %xmm4
	pmovmskb %xmm4, %eax
	cmp $0xFFFF, %eax
	jne 7f
8:
	.subsection 1
7:	spill_reads
	.irp o, 0, 16, 32, 48
	movdqa \t+\o(%ebx), %xmm4
	movdqa %xmm4, F_EXP+\o(%esp)
	.endr
	mov %edi, %edx
	mov $\mode, %eax
	call wide_report
	jmp 8b
	.subsection 0
	.endm

	.macro spill_reads
	movdqa %xmm0, F_READ(%esp)
	movdqa %xmm1, F_READ+16(%esp)
	movdqa %xmm2, F_READ+32(%esp)
	movdqa %xmm3, F_READ+48(%esp)
	.endm

/* The four 16-byte steps of the block at \off(\base) into xmm\a-\d, and
 * xmm\a-\d into the block at \base with \op (movdqa, or movntdq past the
 * caches). */
	.macro load4 base=%edi, a=0, b=1, c=2, d=3, off=0
	movdqa \off(\base), %xmm\a
	movdqa \off+16(\base), %xmm\b
	movdqa \off+32(\base), %xmm\c
	movdqa \off+48(\base), %xmm\d
	.endm
	.macro store4 op, a, b, c, d, base=%edi
	\op %xmm\a, 0(\base)
	\op %xmm\b, 16(\base)
	\op %xmm\c, 32(\base)
	\op %xmm\d, 48(\base)
	.endm

/* The ascending routines' head and tail: the word loop `fn` over [a, F_HEAD)
 * before the blocks and over [F_TAIL, lim) after them, with the routine's
 * further arguments (n of them in all: EDI a, ESI lim, then EBX and EBP).
 * The head leaves EDI at the first block and ECX the blocks' count. */
	.macro word_call fn, n, lim
	.if \n == 2
	call2 \fn, %edi, \lim
	.elseif \n == 3
	call3 \fn, %edi, \lim, %ebx
	.else
	call4 \fn, %edi, \lim, %ebx, %ebp
	.endif
	.endm
	.macro up_head fn, n
	enter FRAME
	ldarg 1, %edi
	ldarg 2, %esi
	.if \n >= 3
	ldarg 3, %ebx
	.endif
	.if \n >= 4
	ldarg 4, %ebp
	.endif
	split_up
	mov F_HEAD(%esp), %eax
	word_call \fn, \n, %eax
	mov F_HEAD(%esp), %edi
	mov F_BLOCKS(%esp), %ecx
	.endm
	.macro up_tail fn, n
	word_call \fn, \n, %esi
	leave_frame
	.endm

#endif
