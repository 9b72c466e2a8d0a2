/* The wide inner loops of the memory tests: SSE2, 16 bytes a step, four
 * steps (one 64-byte block, a cache line) a turn; the moving inversions'
 * read-compare-write passes (movinv1's and the rotating pattern's) and the
 * random passes (at the end) also on AVX2, 32 bytes a step; and the tables
 * of inner loops that the tests call through.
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
 * goes to wide_report with the four 16-byte reads spilled to the frame
 * (the random passes read into other registers and spill those):
 * every failing word is reported from those values, in the walk's order
 * (downwards in a descending pass, as the word loop reports them), then the
 * loop goes on.  A second read of memory could miss a fault that came and
 * went.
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
 * down to 16 bytes below room for its locals; ESP stays there, so that calls
 * to the word loops and to the reporters find the stack aligned, and the
 * entry ESP is kept at F_OLD.  The SSE registers are not kept across calls
 * (reporters may use them on a host); wide_report keeps them itself. */
#include "algos/block_tail.h"

/* The frame, from the aligned ESP. */
#define F_ARGS 0        /* outgoing arguments, up to 5 */
#define F_READ 32       /* a failing block's reads, 16 words */
#define F_EXP 96        /* what the block's words had to hold */
#define F_XMM 160       /* xmm0-7 while wide_report calls reporters */
#define F_GPR 288       /* the seven general registers, likewise */
#define F_OLD 316       /* ESP at entry, after the four pushes */
#define F_S0 320        /* routine scalars */
#define F_S1 324
#define F_S2 328
#define F_S3 332
#define F_S4 336        /* the AVX2 lanes' table */
#define F_S5 340        /* the random passes' state after the window */
#define F_S6 344
#define F_TAB 352       /* the rotating pattern's tables, 256 bytes */
#define F_K 352         /* the other routines' vectors there, 192 bytes */
#define FRAME 608       /* + 15 to align: the frame takes at most 640 */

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

/* From EDI = a and ESI = lim, an ascending range: F_S0 the end of the head
 * (the first 64-byte boundary, or lim when that comes first), F_S1 the whole
 * blocks after it, F_S2 where they end and the tail begins.  lim - a is the
 * length modulo 2^32: a lim of 0 is the top of the address space. */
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
	mov %eax, F_S0(%esp)
	sub %ecx, %edx
	mov %edx, %ecx
	shr $6, %ecx
	mov %ecx, F_S1(%esp)
	and $-64, %edx
	add %eax, %edx
	mov %edx, F_S2(%esp)
	.endm

/* From ESI = lo and EDI = hi (both included), a descending range: F_S0 the
 * lowest word of the top part (the words above the last 64-byte boundary
 * below hi + 4, or lo), F_S1 the whole blocks below it, F_S2 the bottom of
 * the lowest block, where the bottom part ends (exclusive).  Either part
 * may be empty: F_S0 is then hi + 4, or F_S2 is lo. */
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
	mov %eax, F_S0(%esp)
	sub %ecx, %edx
	mov %edx, %ecx
	shr $6, %ecx
	mov %ecx, F_S1(%esp)
	and $63, %edx
	add %esi, %edx
	mov %edx, F_S2(%esp)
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

	.macro load4 base=%edi
	movdqa 0(\base), %xmm0
	movdqa 16(\base), %xmm1
	movdqa 32(\base), %xmm2
	movdqa 48(\base), %xmm3
	.endm

	.text

/* The mismatch paths gather in subsection 1, after all the loops. */
	.subsection 1
wide_loop_reports:
	.subsection 0

/* wide_report: called from a routine's frame (ESP its aligned frame) with
 * the block's 16 reads at F_READ and, for modes 0 and 1, the 16 words they
 * had to hold at F_EXP.  EDX is the block's lowest address, EAX the mode:
 * 0 error(addr, expected, read) upwards, 1 the same downwards, 2
 * ad_err2(addr, read) upwards (a word must hold its address), 3
 * pair_mismatch(pair, first, second) for each unequal pair.  Keeps every
 * general and SSE register.  While it reports, EDI and ESI hold the word
 * (the pair) reported, as in the word loops: a parity error's NMI that
 * comes late, during a report, names that word, not a counter. */
#define R 16    /* the frame lies 16 bytes up: the return address and 12 */
wide_report:
	sub $12, %esp
	mov %eax, F_GPR+R(%esp)
	mov %ecx, F_GPR+R+4(%esp)
	mov %edx, F_GPR+R+8(%esp)
	mov %ebx, F_GPR+R+12(%esp)
	mov %esi, F_GPR+R+16(%esp)
	mov %edi, F_GPR+R+20(%esp)
	mov %ebp, F_GPR+R+24(%esp)
	.irp n, 0, 1, 2, 3, 4, 5, 6, 7
	movdqa %xmm\n, F_XMM+R+16*\n(%esp)
	.endr
	mov %eax, %ebp                  /* the mode */
	cmp $3, %ebp
	je 5f
	xor %ebx, %ebx                  /* word number */
	cmp $1, %ebp
	jne 1f
	mov $15, %ebx
1:	mov F_GPR+R+8(%esp), %edi       /* the block */
	lea (%edi,%ebx,4), %edi         /* the word, in EDI and ESI */
	mov %edi, %esi
	mov F_READ+R(%esp,%ebx,4), %eax
	mov %edi, %ecx
	cmp $2, %ebp
	je 2f
	mov F_EXP+R(%esp,%ebx,4), %ecx
2:	cmp %ecx, %eax
	je 4f
	mov %edi, 0(%esp)
	cmp $2, %ebp
	je 3f
	mov %ecx, 4(%esp)
	mov %eax, 8(%esp)
	call error
	jmp 4f
3:	mov %eax, 4(%esp)
	call ad_err2
4:	inc %ebx
	cmp $1, %ebp
	jne 41f
	sub $2, %ebx                    /* downwards */
41:	cmp $16, %ebx
	jb 1b
	jmp 9f
5:	xor %ebx, %ebx                  /* pairs */
6:	mov F_GPR+R+8(%esp), %edi
	lea (%edi,%ebx,8), %edi         /* the pair, in EDI and ESI */
	mov %edi, %esi
	mov F_READ+R(%esp,%ebx,8), %eax
	mov F_READ+R+4(%esp,%ebx,8), %edx
	cmp %eax, %edx
	je 7f
	mov %edi, 0(%esp)
	mov %eax, 4(%esp)
	mov %edx, 8(%esp)
	call pair_mismatch
7:	inc %ebx
	cmp $8, %ebx
	jb 6b
9:	.irp n, 0, 1, 2, 3, 4, 5, 6, 7
	movdqa F_XMM+R+16*\n(%esp), %xmm\n
	.endr
	mov F_GPR+R(%esp), %eax
	mov F_GPR+R+4(%esp), %ecx
	mov F_GPR+R+8(%esp), %edx
	mov F_GPR+R+12(%esp), %ebx
	mov F_GPR+R+16(%esp), %esi
	mov F_GPR+R+20(%esp), %edi
	mov F_GPR+R+24(%esp), %ebp
	add $12, %esp
	ret
#undef R

/* The ascending routines' head and tail: the word loop `fn` over [a, F_S0)
 * before the blocks and over [F_S2, lim) after them, with the routine's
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
	mov F_S0(%esp), %eax
	word_call \fn, \n, %eax
	mov F_S0(%esp), %edi
	mov F_S1(%esp), %ecx
	.endm
	.macro up_tail fn, n
	word_call \fn, \n, %esi
	leave_frame
	.endm

/* fill_words_sse2(a, lim, pattern).  xmm0 the pattern. */
	.globl fill_words_sse2
fill_words_sse2:
	up_head fill_words, 3
	bcast %ebx, 0
	test %ecx, %ecx
	jz 2f
	.p2align 4
1:	movntdq %xmm0, 0(%edi)
	movntdq %xmm0, 16(%edi)
	movntdq %xmm0, 32(%edi)
	movntdq %xmm0, 48(%edi)
	add $64, %edi
	dec %ecx
	jnz 1b
	sfence
2:	up_tail fill_words, 3

/* check_words_sse2(a, lim, pattern).  xmm7 the pattern. */
	.globl check_words_sse2
check_words_sse2:
	up_head check_words, 3
	bcast %ebx, 7
	test %ecx, %ecx
	jz 2f
	.p2align 4
1:	load4
	check_bcast 7, 0
	add $64, %edi
	dec %ecx
	jnz 1b
2:	up_tail check_words, 3

/* invert_up_sse2(a, lim, good, next).  xmm7 good, xmm6 next. */
	.globl invert_up_sse2
invert_up_sse2:
	up_head invert_up, 4
	bcast %ebx, 7
	bcast %ebp, 6
	test %ecx, %ecx
	jz 2f
	.p2align 4
1:	load4
	check_bcast 7, 0
	movdqa %xmm6, 0(%edi)
	movdqa %xmm6, 16(%edi)
	movdqa %xmm6, 32(%edi)
	movdqa %xmm6, 48(%edi)
	add $64, %edi
	dec %ecx
	jnz 1b
2:	up_tail invert_up, 4

/* invert_down's ends: the top part by the word loop, then the blocks' walk
 * from EDI = F_S0 downwards, ECX = F_S1 of them; the bottom part by the
 * word loop.  EBX good, EBP next, ESI lo. */
	.macro invert_down_head align=16
	enter FRAME, \align
	ldarg 1, %esi
	ldarg 2, %edi
	ldarg 3, %ebx
	ldarg 4, %ebp
	split_down
	mov F_S0(%esp), %eax
	lea 4(%edi), %edx               /* a top part: hi down to F_S0 */
	cmp %eax, %edx
	je 1f
	call4 invert_down, %eax, %edi, %ebx, %ebp
1:	mov F_S0(%esp), %edi
	mov F_S1(%esp), %ecx
	.endm
	.macro invert_down_tail
3:	mov F_S2(%esp), %eax
	cmp %esi, %eax                  /* a bottom part: F_S2 - 4 down to lo */
	je 4f
	sub $4, %eax
	call4 invert_down, %esi, %eax, %ebx, %ebp
4:	leave_frame
	.endm

/* invert_down_sse2(lo, hi, good, next): the top part by the word loop, the
 * blocks downwards, the bottom part by the word loop.  xmm7 good, xmm6
 * next; EDI the block, ESI lo. */
	.globl invert_down_sse2
invert_down_sse2:
	invert_down_head
	bcast %ebx, 7
	bcast %ebp, 6
	test %ecx, %ecx
	jz 3f
	.p2align 4
2:	sub $64, %edi
	load4
	check_bcast 7, 1
	movdqa %xmm6, 0(%edi)
	movdqa %xmm6, 16(%edi)
	movdqa %xmm6, 32(%edi)
	movdqa %xmm6, 48(%edi)
	dec %ecx
	jnz 2b
	invert_down_tail

/* The rotating pattern's table: the 32 words from the value in EBX, each
 * the one before rotated by one bit (`rol` upwards, `ror` downwards), at
 * F_TAB, and their complements 128 bytes on.  The pattern repeats every 32
 * words, that is every second block.  Keeps EBX. */
	.macro rotate_table dir
	mov %ebx, %eax
	xor %ecx, %ecx
1:	mov %eax, F_TAB(%esp,%ecx,4)
	mov %eax, %edx
	not %edx
	mov %edx, F_TAB+128(%esp,%ecx,4)
	\dir $1, %eax
	inc %ecx
	cmp $32, %ecx
	jb 1b
	.endm

/* rotate_fill_sse2(a, lim, val) -> the value for the word at lim.  EBX the
 * value, then the table half of the block (EBP the other half). */
	.globl rotate_fill_sse2
rotate_fill_sse2:
	enter FRAME
	ldarg 1, %edi
	ldarg 2, %esi
	ldarg 3, %ebx
	split_up
	mov F_S0(%esp), %eax
	call3 rotate_fill, %edi, %eax, %ebx
	mov %eax, %ebx                  /* the value at the first block */
	mov F_S1(%esp), %ecx
	mov %ecx, %eax
	shl $4, %eax                    /* 16 words a block */
	mov %eax, F_S3(%esp)
	rotate_table rol
	mov F_S0(%esp), %edi
	mov F_S1(%esp), %ecx
	test %ecx, %ecx
	jz 2f
	mov %ebx, F_S1(%esp)            /* kept; the loop takes EBX */
	lea F_TAB(%esp), %ebx
	lea F_TAB+64(%esp), %ebp
	.p2align 4
1:	movdqa 0(%ebx), %xmm0
	movdqa 16(%ebx), %xmm1
	movdqa 32(%ebx), %xmm2
	movdqa 48(%ebx), %xmm3
	movntdq %xmm0, 0(%edi)
	movntdq %xmm1, 16(%edi)
	movntdq %xmm2, 32(%edi)
	movntdq %xmm3, 48(%edi)
	xchg %ebx, %ebp
	add $64, %edi
	dec %ecx
	jnz 1b
	sfence
	mov F_S1(%esp), %ebx
	mov F_S3(%esp), %ecx
	rol %cl, %ebx
2:	call3 rotate_fill, %edi, %esi, %ebx
	leave_frame

/* The rotating pattern's walks' starts: the part before the first block
 * by the word loop, the table from the value there, EDI the first block
 * and ECX the blocks (the flags from a test of ECX), F_S3 their words. */
	.macro rotate_up_head align=16
	enter FRAME, \align
	ldarg 1, %edi
	ldarg 2, %esi
	ldarg 3, %ebx
	split_up
	mov F_S0(%esp), %eax
	call3 rotate_up, %edi, %eax, %ebx
	mov %eax, %ebx
	mov F_S1(%esp), %ecx
	mov %ecx, %eax
	shl $4, %eax
	mov %eax, F_S3(%esp)
	rotate_table rol
	mov F_S0(%esp), %edi
	mov F_S1(%esp), %ecx
	test %ecx, %ecx
	.endm
/* Its end: the part below the last block by the word loop, from q in EBX
 * (the blocks' walk jumps to 3 when there are none); returns the value for
 * the word below lo. */
	.macro rotate_down_tail
3:	mov %ebx, %eax
	mov F_S2(%esp), %edx
	cmp %esi, %edx
	je 4f
	sub $4, %edx
	call3 rotate_down, %esi, %edx, %ebx
4:	leave_frame
	.endm
	.macro rotate_down_head align=16
	enter FRAME, \align
	ldarg 1, %esi
	ldarg 2, %edi
	ldarg 3, %ebx
	split_down
	mov F_S0(%esp), %eax
	lea 4(%edi), %edx
	cmp %eax, %edx
	je 1f
	call3 rotate_down, %eax, %edi, %ebx
	mov %eax, %ebx                  /* q for the top word of the blocks */
1:	mov F_S1(%esp), %ecx
	mov %ecx, %eax
	shl $4, %eax
	mov %eax, F_S3(%esp)
	rotate_table_down
	mov F_S0(%esp), %edi
	mov F_S1(%esp), %ecx
	test %ecx, %ecx
	.endm

/* rotate_up_sse2(a, lim, val) -> the value for the word at lim: each word
 * must hold its value and gets the complement.  EBX the table half of the
 * block, EBP the other; the complements lie 128 bytes on. */
	.globl rotate_up_sse2
rotate_up_sse2:
	rotate_up_head
	jz 2f
	mov %ebx, F_S1(%esp)
	lea F_TAB(%esp), %ebx
	lea F_TAB+64(%esp), %ebp
	.p2align 4
1:	load4
	check_table 0, 0
	movdqa 128(%ebx), %xmm4
	movdqa 144(%ebx), %xmm5
	movdqa 160(%ebx), %xmm6
	movdqa 176(%ebx), %xmm7
	movdqa %xmm4, 0(%edi)
	movdqa %xmm5, 16(%edi)
	movdqa %xmm6, 32(%edi)
	movdqa %xmm7, 48(%edi)
	xchg %ebx, %ebp
	add $64, %edi
	dec %ecx
	jnz 1b
	mov F_S1(%esp), %ebx
	mov F_S3(%esp), %ecx
	rol %cl, %ebx
2:	call3 rotate_up, %edi, %esi, %ebx
	leave_frame

/* The descending pattern's table from q' in EBX: word 31 - n gets q'
 * rotated right by n, its complement 128 bytes on.  The table's halves are
 * the blocks, F_TAB the upper one (the first down).  Keeps EBX. */
	.macro rotate_table_down
	mov %ebx, %eax
	mov $15, %ecx
5:	mov %eax, F_TAB(%esp,%ecx,4)
	mov %eax, %edx
	not %edx
	mov %edx, F_TAB+128(%esp,%ecx,4)
	ror $1, %eax
	dec %ecx
	jns 5b
	mov $31, %ecx
6:	mov %eax, F_TAB(%esp,%ecx,4)
	mov %eax, %edx
	not %edx
	mov %edx, F_TAB+128(%esp,%ecx,4)
	ror $1, %eax
	dec %ecx
	cmp $15, %ecx
	jg 6b
	.endm

/* rotate_down_sse2(lo, hi, q) -> q for the word below lo: from hi down,
 * each word must hold ~q and gets q, q turning right by one a word.  The
 * block below the top part has q' at its top word, so its word i (upwards)
 * gets q' rotated right by 15 - i, the next block down q' rotated right by
 * 31 - i: the table is built downwards from its last word. */
	.globl rotate_down_sse2
rotate_down_sse2:
	rotate_down_head
	jz 3f
	mov %ebx, F_S1(%esp)
	lea F_TAB(%esp), %ebx
	lea F_TAB+64(%esp), %ebp
	.p2align 4
2:	sub $64, %edi
	load4
	check_table 128, 1
	movdqa 0(%ebx), %xmm4
	movdqa 16(%ebx), %xmm5
	movdqa 32(%ebx), %xmm6
	movdqa 48(%ebx), %xmm7
	movdqa %xmm4, 0(%edi)
	movdqa %xmm5, 16(%edi)
	movdqa %xmm6, 32(%edi)
	movdqa %xmm7, 48(%edi)
	xchg %ebx, %ebp
	dec %ecx
	jnz 2b
	mov F_S1(%esp), %ebx
	mov F_S3(%esp), %ecx
	ror %cl, %ebx
	rotate_down_tail

/* The rotating pattern on AVX2: 32 bytes a step, and the 32 words of the
 * pattern's period (two blocks) that the words must hold kept in ymm0-3,
 * so the loop reads nothing but the blocks.  The table at F_TAB, 32-byte
 * aligned in a 64-byte aligned frame, is where they come from, and where
 * they come back from after a report (wide_report keeps xmm0-7 only).
 * Each block gets the complements of what it had to hold. */
	.macro rotate_regs_avx2 base
	.irp r, 0, 1, 2, 3
	vmovdqa F_TAB+\base+32*\r(%esp), %ymm\r
	.endr
	.endm

/* The block at EDI against ymm\lo, ymm\hi; the reads in ymm4, ymm5.  A
 * block that differs goes to wide_report in `mode` from those reads, and
 * ymm0-3 come back from the table at F_TAB+\base. */
	.macro rotate_block_avx2 lo, hi, mode, base
	vmovdqa 0(%edi), %ymm4
	vmovdqa 32(%edi), %ymm5
	vpcmpeqd %ymm\lo, %ymm4, %ymm6
	vpcmpeqd %ymm\hi, %ymm5, %ymm7
	vpand %ymm7, %ymm6, %ymm6
	vpmovmskb %ymm6, %eax
	cmp $-1, %eax
	jne 7f
8:	vpcmpeqd %ymm6, %ymm6, %ymm6
	vpxor %ymm6, %ymm\lo, %ymm4
	vpxor %ymm6, %ymm\hi, %ymm5
	vmovdqa %ymm4, 0(%edi)
	vmovdqa %ymm5, 32(%edi)
	.subsection 1
7:	vmovdqa %ymm4, F_READ(%esp)
	vmovdqa %ymm5, F_READ+32(%esp)
	vmovdqa %ymm\lo, F_EXP(%esp)
	vmovdqa %ymm\hi, F_EXP+32(%esp)
	vzeroupper
	mov %edi, %edx
	mov $\mode, %eax
	call wide_report
	rotate_regs_avx2 \base
	jmp 8b
	.subsection 0
	.endm

/* rotate_up_avx2(a, lim, val): as rotate_up_sse2.  ymm0, ymm1 the values
 * of the first block and every second one after it, ymm2, ymm3 those of
 * the blocks between. */
	.globl rotate_up_avx2
rotate_up_avx2:
	rotate_up_head 64
	jz 2f
	rotate_regs_avx2 0
	.p2align 4
1:	rotate_block_avx2 0, 1, 0, 0
	add $64, %edi
	dec %ecx
	jz 3f
	rotate_block_avx2 2, 3, 0, 0
	add $64, %edi
	dec %ecx
	jnz 1b
3:	vzeroupper
	mov F_S3(%esp), %ecx
	rol %cl, %ebx
2:	call3 rotate_up, %edi, %esi, %ebx
	leave_frame

/* rotate_down_avx2(lo, hi, q): as rotate_down_sse2, whose table it builds.
 * ymm0, ymm1 what the first block down must hold (the complements of its
 * values), ymm2, ymm3 the same for the next one down. */
	.globl rotate_down_avx2
rotate_down_avx2:
	rotate_down_head 64
	jz 3f
	rotate_regs_avx2 128
	.p2align 4
2:	sub $64, %edi
	rotate_block_avx2 0, 1, 1, 128
	dec %ecx
	jz 9f
	sub $64, %edi
	rotate_block_avx2 2, 3, 1, 128
	dec %ecx
	jnz 2b
9:	vzeroupper
	mov F_S3(%esp), %ecx
	ror %cl, %ebx
	rotate_down_tail

/* movinv1's read-compare-write passes on AVX2, 32 bytes a step.  ymm7 the
 * pattern the words must hold, ymm6 the one they get, both from EBX and
 * EBP again after a report. */
	.macro invert_regs_avx2
	vmovd %ebx, %xmm7
	vpbroadcastd %xmm7, %ymm7
	vmovd %ebp, %xmm6
	vpbroadcastd %xmm6, %ymm6
	.endm

/* The block at EDI against ymm7, then given ymm6; the reads in ymm0, ymm1.
 * A block that differs goes to wide_report in `mode` from those reads.
 * The frame is 16-byte aligned. */
	.macro invert_block_avx2 mode
	vmovdqa 0(%edi), %ymm0
	vmovdqa 32(%edi), %ymm1
	vpcmpeqd %ymm7, %ymm0, %ymm2
	vpcmpeqd %ymm7, %ymm1, %ymm3
	vpand %ymm3, %ymm2, %ymm2
	vpmovmskb %ymm2, %eax
	cmp $-1, %eax
	jne 7f
8:	vmovdqa %ymm6, 0(%edi)
	vmovdqa %ymm6, 32(%edi)
	.subsection 1
7:	vmovdqu %ymm0, F_READ(%esp)
	vmovdqu %ymm1, F_READ+32(%esp)
	vmovdqu %ymm7, F_EXP(%esp)
	vmovdqu %ymm7, F_EXP+32(%esp)
	vzeroupper
	mov %edi, %edx
	mov $\mode, %eax
	call wide_report
	invert_regs_avx2
	jmp 8b
	.subsection 0
	.endm

/* invert_up_avx2(a, lim, good, next), invert_down_avx2(lo, hi, good,
 * next): as invert_up_sse2 and invert_down_sse2. */
	.globl invert_up_avx2
invert_up_avx2:
	up_head invert_up, 4
	test %ecx, %ecx
	jz 2f
	invert_regs_avx2
	.p2align 4
1:	invert_block_avx2 0
	add $64, %edi
	dec %ecx
	jnz 1b
	vzeroupper
2:	up_tail invert_up, 4

	.globl invert_down_avx2
invert_down_avx2:
	invert_down_head
	test %ecx, %ecx
	jz 3f
	invert_regs_avx2
	.p2align 4
2:	sub $64, %edi
	invert_block_avx2 1
	dec %ecx
	jnz 2b
	vzeroupper
	invert_down_tail

/* own_address_fill_sse2(a, lim).  xmm0-3 the addresses of the block's
 * words, xmm7 64 in each lane. */
	.macro own_vectors
	mov %edi, F_K(%esp)
	lea 4(%edi), %eax
	mov %eax, F_K+4(%esp)
	lea 8(%edi), %eax
	mov %eax, F_K+8(%esp)
	lea 12(%edi), %eax
	mov %eax, F_K+12(%esp)
	movdqa F_K(%esp), %xmm4
	mov $16, %eax
	bcast %eax, 5
	.endm

	.globl own_address_fill_sse2
own_address_fill_sse2:
	up_head own_address_fill, 2
	test %ecx, %ecx
	jz 2f
	own_vectors
	movdqa %xmm4, %xmm0
	movdqa %xmm0, %xmm1
	paddd %xmm5, %xmm1
	movdqa %xmm1, %xmm2
	paddd %xmm5, %xmm2
	movdqa %xmm2, %xmm3
	paddd %xmm5, %xmm3
	pslld $2, %xmm5                 /* 64 */
	.p2align 4
1:	movntdq %xmm0, 0(%edi)
	movntdq %xmm1, 16(%edi)
	movntdq %xmm2, 32(%edi)
	movntdq %xmm3, 48(%edi)
	paddd %xmm5, %xmm0
	paddd %xmm5, %xmm1
	paddd %xmm5, %xmm2
	paddd %xmm5, %xmm3
	add $64, %edi
	dec %ecx
	jnz 1b
	sfence
2:	up_tail own_address_fill, 2

/* own_address_check_sse2(a, lim).  xmm4 the addresses of the block's first
 * four words; 16, 32, 48 and 64 in each lane at F_K+16 to F_K+64; xmm5,
 * xmm6 scratch. */
	.globl own_address_check_sse2
own_address_check_sse2:
	up_head own_address_check, 2
	test %ecx, %ecx
	jz 2f
	own_vectors
	movdqa %xmm5, F_K+16(%esp)
	paddd %xmm5, %xmm5
	movdqa %xmm5, F_K+32(%esp)
	movdqa %xmm5, %xmm6
	paddd F_K+16(%esp), %xmm6
	movdqa %xmm6, F_K+48(%esp)
	paddd %xmm5, %xmm5
	movdqa %xmm5, F_K+64(%esp)
	.p2align 4
1:	load4
	movdqa %xmm4, %xmm6
	pcmpeqd %xmm0, %xmm6
	.irp s, 1, 2, 3
	movdqa %xmm4, %xmm5
	paddd F_K+16*\s(%esp), %xmm5
	pcmpeqd %xmm\s, %xmm5
	pand %xmm5, %xmm6
	.endr
	pmovmskb %xmm6, %eax
	cmp $0xFFFF, %eax
	jne 7f
8:	paddd F_K+64(%esp), %xmm4
	add $64, %edi
	dec %ecx
	jnz 1b
2:	up_tail own_address_check, 2
	.subsection 1
7:	spill_reads
	mov %edi, %edx
	mov $2, %eax
	call wide_report
	jmp 8b
	.subsection 0

/* others_fill_sse2(a, lim, k, offset, value) -> k for the word at lim.  The
 * word loop runs up to the first 16-byte boundary; from there the range is
 * taken in groups of 80 bytes, five aligned 16-byte slots, and the word the
 * test leaves alone sits in the same slot and lane of every group.  One
 * loop for each of the 20 places stores the four other slots whole and the
 * three other words of that slot one by one, through the cache: the lines
 * are never whole.  EDI the group (the NMI's address, at most 76 bytes
 * below the word stored), ECX groups left, EBX value, xmm0 value. */
	.macro others_variant s, l
.Lov_\s\()_\l:
1:	.set i, 0
	.rept 5
	.if i == \s
	.set w, 0
	.rept 4
	.if w != \l
	mov %ebx, (16 * i + 4 * w)(%edi)
	.endif
	.set w, w + 1
	.endr
	.else
	movdqa %xmm0, (16 * i)(%edi)
	.endif
	.set i, i + 1
	.endr
	add $80, %edi
	dec %ecx
	jnz 1b
	jmp .Lothers_tail
	.endm

	.globl others_fill_sse2
others_fill_sse2:
	cmpl $20, 12(%esp)              /* a k or an offset out of its group: */
	jae others_fill                 /* the word loop's own behaviour */
	cmpl $20, 16(%esp)
	jae others_fill
	enter FRAME
	ldarg 1, %edi
	ldarg 2, %esi
	ldarg 5, %ebx
	mov %edi, %ecx                  /* the head, to a 16-byte boundary */
	neg %ecx
	and $15, %ecx
	mov %esi, %edx
	sub %edi, %edx
	cmp %edx, %ecx
	jbe 1f
	mov %edx, %ecx
1:	add %edi, %ecx
	mov %ecx, F_S0(%esp)
	ldarg 3, %eax
	ldarg 4, %edx
	mov %edx, F_ARGS+12(%esp)
	mov %ebx, F_ARGS+16(%esp)
	call4 others_fill, %edi, %ecx, %eax, %edx
	mov %eax, F_S3(%esp)            /* k at the first group */
	mov F_S0(%esp), %edi
	mov %esi, %eax
	sub %edi, %eax
	xor %edx, %edx
	mov $80, %ecx
	div %ecx                        /* whole groups */
	test %eax, %eax
	jz .Lothers_tail
	mov %eax, %ecx
	bcast %ebx, 0
	ldarg 4, %eax                   /* the left word: (offset - k) mod 20 */
	sub F_S3(%esp), %eax
	jns 2f
	add $20, %eax
2:	call .Lothers_pc
.Lothers_pc:
	pop %edx
	add $(.Lothers_tab - .Lothers_pc), %edx
	add (%edx,%eax,4), %edx
	jmp *%edx
.Lothers_tail:
	ldarg 4, %eax
	mov %eax, F_ARGS+12(%esp)
	mov %ebx, F_ARGS+16(%esp)
	mov F_S3(%esp), %eax
	call3 others_fill, %edi, %esi, %eax
	leave_frame
	.irp s, 0, 1, 2, 3, 4
	.irp l, 0, 1, 2, 3
	others_variant \s, \l
	.endr
	.endr
	.p2align 2
.Lothers_tab:
	.irp s, 0, 1, 2, 3, 4
	.irp l, 0, 1, 2, 3
	.long .Lov_\s\()_\l - .Lothers_tab
	.endr
	.endr

/* block_fill_sse2(a, lim): the block move test's pattern, a block of 16
 * words a turn from a 16-byte aligned a (any other a goes to the word
 * loop): V V V V, ~V ~V V V, V V ~V ~V, V V ~V ~V, V rotating left through
 * the carry from block to block.  The words after the last whole block get
 * the start of the next one, word by word.  ESI the block (the block move
 * test's address register), EBX blocks left, EBP words after them, EAX V,
 * xmm6 and xmm7 the masks of the ~V words in the second and third slots. */
	.globl block_fill_sse2
block_fill_sse2:
	testl $15, 4(%esp)
	jnz block_fill
	push %ebp
	push %ebx
	push %esi
	push %edi
	mov 20(%esp), %esi
	mov 24(%esp), %ebp
	sub %esi, %ebp
	mov %ebp, %ebx
	shr $6, %ebx
	shr $2, %ebp
	and $15, %ebp
	pcmpeqd %xmm6, %xmm6
	movdqa %xmm6, %xmm7
	psrldq $8, %xmm6                /* the low two words */
	pslldq $8, %xmm7                /* the high two words */
	mov $1, %eax
	test %ebx, %ebx                 /* clears the carry */
	jz 3f
	.p2align 4
1:	movd %eax, %xmm0
	pshufd $0, %xmm0, %xmm0
	movdqa %xmm0, %xmm1
	pxor %xmm6, %xmm1
	movdqa %xmm0, %xmm2
	pxor %xmm7, %xmm2
	movntdq %xmm0, 0(%esi)
	movntdq %xmm1, 16(%esi)
	movntdq %xmm2, 32(%esi)
	movntdq %xmm2, 48(%esi)
	lea 64(%esi), %esi
	rcl $1, %eax
	dec %ebx                        /* keeps the carry */
	jnz 1b
	sfence
3:	block_fill_tail
9:	pop %edi
	pop %esi
	pop %ebx
	pop %ebp
	ret

/* ECX blocks of 64 bytes from ESI to EDI, loaded with `load` (movdqa when
 * the source is 16-byte aligned, else movdqu), stored past the caches. */
	.macro copy_blocks load
	.p2align 4
9:	\load 0(%esi), %xmm0
	\load 16(%esi), %xmm1
	\load 32(%esi), %xmm2
	\load 48(%esi), %xmm3
	movntdq %xmm0, 0(%edi)
	movntdq %xmm1, 16(%edi)
	movntdq %xmm2, 32(%edi)
	movntdq %xmm3, 48(%edi)
	add $64, %esi
	add $64, %edi
	dec %ecx
	jnz 9b
	.endm

/* copy_words_sse2(dst, src, n): the word loop up to the first 64-byte
 * boundary of dst, whole blocks, the word loop for the rest.  A dst above
 * src by less than the length makes rep movsl repeat what it has already
 * copied; that and short copies go to the word loop whole.  ESI the source
 * block, EDI the destination block, ECX blocks left; the loads are aligned
 * when src and dst agree modulo 16. */
	.globl copy_words_sse2
copy_words_sse2:
	mov 12(%esp), %eax
	cmp $32, %eax
	jb copy_words
	mov 4(%esp), %edx
	sub 8(%esp), %edx
	jz 1f
	shl $2, %eax
	cmp %eax, %edx
	jb copy_words
1:	enter FRAME
	ldarg 1, %edi
	ldarg 2, %esi
	ldarg 3, %ebx
	mov %edi, %ecx
	neg %ecx
	and $63, %ecx
	shr $2, %ecx                    /* head words: fewer than n */
	sub %ecx, %ebx
	mov %ecx, %ebp
	call3 copy_words, %edi, %esi, %ecx
	lea (%edi,%ebp,4), %edi
	lea (%esi,%ebp,4), %esi
	mov %ebx, %ecx
	shr $4, %ecx
	and $15, %ebx
	test $15, %esi
	jnz 3f
	copy_blocks movdqa
	jmp 4f
3:	copy_blocks movdqu
4:	sfence
	call3 copy_words, %edi, %esi, %ebx
	leave_frame

/* pair_check_sse2(a, lim): pairs from an 8-byte aligned a (any other a goes
 * to the word loop), eight pairs a block: each slot against itself with the
 * words of each pair swapped.  ESI the block, ECX blocks left, EDI lim. */
	.globl pair_check_sse2
pair_check_sse2:
	testl $7, 4(%esp)
	jnz pair_check
	enter FRAME
	ldarg 1, %edi
	ldarg 2, %esi
	split_up
	mov F_S0(%esp), %eax
	call2 pair_check, %edi, %eax
	mov %esi, %edi
	mov F_S0(%esp), %esi
	mov F_S1(%esp), %ecx
	test %ecx, %ecx
	jz 2f
	.p2align 4
1:	load4 %esi
	pshufd $0xB1, %xmm0, %xmm4
	pcmpeqd %xmm0, %xmm4
	.irp r, 1, 2, 3
	pshufd $0xB1, %xmm\r, %xmm5
	pcmpeqd %xmm\r, %xmm5
	pand %xmm5, %xmm4
	.endr
	pmovmskb %xmm4, %eax
	cmp $0xFFFF, %eax
	jne 7f
8:	add $64, %esi
	dec %ecx
	jnz 1b
2:	call2 pair_check, %esi, %edi
	leave_frame
	.subsection 1
7:	spill_reads
	mov %esi, %edx
	mov $3, %eax
	call wide_report
	jmp 8b
	.subsection 0

/* The random number generator's halves are multiply-with-carry generators
 * in base 2^16: a state s = c * 2^16 + x steps to a * x + c.  Modulo
 * m = a * 2^16 - 1 that is s * a, since a * 2^16 is 1 there: n steps
 * multiply by a^n mod m.  A state in [1, m - 1] (c below a) steps to
 * another one, so from there the state after n steps is s * a^n mod m
 * exactly; a seed outside that range comes into it within a few steps, or
 * stays at a fixed point (0 or m) for good.
 *
 * A window of 128 words (512 bytes) is made by four lanes of 32 words
 * each, whose start states are the window's start state times a^32k mod
 * m, k = 0..3.  They step as two vectors (the high halves, the low) that
 * stay in registers for the whole window, four steps a turn, and a turn's
 * four vectors are transposed into 16 bytes of each lane's 128-byte
 * stretch of the window's buffer, with a block of the window before after
 * each turn.  The state after the window, which lane 3 ends on, is the
 * window's start state times a^128 mod m.  The buffers are the generator's own
 * (RandState's scratch, at R_WIN from its state), so every processor that
 * steps a generator of its own has buffers of its own.  The word loop makes the same values one
 * after the other; tests on the host hold both to rand_step.  A window
 * whose start state is outside [1, m - 1] in either half goes to the word
 * loop.
 *
 * One step of four lanes: pmaddwd multiplies signed 16-bit halves, so x is
 * given its top bit flipped, x - 2^15 read as signed, and a * 2^15 added
 * back: a * (x - 2^15) + c * 1 + a * 2^15 = a * x + c.  c stays below a,
 * which is below 2^15 for both multipliers. */
/* The scratch in the generator's record (algos/rand_state.h), from its
 * state: the two windows' buffers, and on AVX2 the lanes of the window
 * after the one being made. */
#define R_WIN 64
#define R_AHEAD 1088
#define MUL_H 18000
#define MUL_L 30903
#define M_H 1179647999          /* 18000 * 2^16 - 1 */
#define M_L 2025259007          /* 30903 * 2^16 - 1 */
/* The SSE2 lanes' starts: C = a^32k mod m, k = 1..3, and C' = C * 2^32 / m
 * (rounded down) for each half. */
#define CH1 825905092
#define QH1 3007028675
#define CH2 878824092
#define QH2 3199700874
#define CH3 833214188
#define QH3 3033640281
#define CL1 1992459982
#define QL1 4225410395
#define CL2 986871372
#define QL2 2092858371
#define CL3 1766363227
#define QL3 3745926948
/* A whole window's jump, a^128 mod m, and its C'. */
#define CH128 699970230
#define QH128 2548513835
#define CL128 918215823
#define QL128 1947260531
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

/* The state at (%ebp) jumps a whole window (128 steps), to the state that
 * the window's last lane ends on.  The next window's lanes start from it,
 * so they wait for two multiplications on the integer side and not for
 * this window's last steps: the chains of steps of one window and the next
 * overlap.  Clobbers EAX ECX EDX. */
	.macro window_jump
	lane_start (%ebp), (%ebp), M_H, CH128, QH128
	lane_start 4(%ebp), 4(%ebp), M_L, CL128, QL128
	.endm

/* The four lanes of the window that starts at the state at (%ebp), to
 * R_AHEAD in the scratch (the high halves, then the low); then the state
 * jumps to the one after the window.  Clobbers EAX ECX EDX. */
	.macro lanes4
	mov (%ebp), %eax
	mov %eax, R_AHEAD(%ebp)
	lane_start (%ebp), R_AHEAD+4(%ebp), M_H, CH1, QH1
	lane_start (%ebp), R_AHEAD+8(%ebp), M_H, CH2, QH2
	lane_start (%ebp), R_AHEAD+12(%ebp), M_H, CH3, QH3
	mov 4(%ebp), %eax
	mov %eax, R_AHEAD+16(%ebp)
	lane_start 4(%ebp), R_AHEAD+20(%ebp), M_L, CL1, QL1
	lane_start 4(%ebp), R_AHEAD+24(%ebp), M_L, CL2, QL2
	lane_start 4(%ebp), R_AHEAD+28(%ebp), M_L, CL3, QL3
	window_jump
	.endm

/* A window's lanes are started a window ahead, at R_AHEAD in the scratch:
 * a window's chain of steps can then begin as soon as the processor
 * reaches its first step, not after the lanes' multiplications (and the
 * lanes' four words reach the vector registers long after they were
 * stored one by one).  The state runs a window ahead of the lanes in use;
 * F_S5 keeps the one after the window being made, for the state to end on
 * (`lanes_done`).  Clobbers EAX ECX EDX. */
	.macro lanes_save
	mov (%ebp), %eax
	mov %eax, F_S5(%esp)
	mov 4(%ebp), %eax
	mov %eax, F_S6(%esp)
	.endm
	.macro first_lanes4
	lanes4
	next_lanes4
	.endm
	.macro next_lanes4
	movdqa R_AHEAD(%ebp), %xmm0
	movdqa R_AHEAD+16(%ebp), %xmm1
	lanes_save
	lanes4
	.endm
	.macro lanes_done
	mov F_S5(%esp), %eax
	mov %eax, (%ebp)
	mov F_S6(%esp), %eax
	mov %eax, 4(%ebp)
	.endm

/* One step of the lanes, xmm0 the high halves, xmm1 the low: the values
 * into xmm\o.  xmm7 the top bit of x; xmm6 scratch. */
	.macro step4 o
	pxor %xmm7, %xmm0
	pmaddwd F_K+16(%esp), %xmm0
	paddd F_K+32(%esp), %xmm0
	pxor %xmm7, %xmm1
	pmaddwd F_K+48(%esp), %xmm1
	paddd F_K+64(%esp), %xmm1
	movdqa %xmm0, %xmm\o
	pslld $16, %xmm\o
	movdqa %xmm1, %xmm6
	pand F_K+144(%esp), %xmm6
	por %xmm6, %xmm\o
	.endm

/* One turn: four steps, 16 values, each lane's four transposed into its
 * stretch of the buffer at EDX (lane k at 128k).  Uses xmm2-7. */
	.macro turn4
	movdqa F_K(%esp), %xmm7
	step4 2
	step4 3
	step4 4
	step4 5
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
	movdqa %xmm3, 0(%edx)
	movdqa %xmm6, 128(%edx)
	movdqa %xmm5, 256(%edx)
	movdqa %xmm2, 384(%edx)
	.endm

/* The fill's block: the buffer's 64 bytes at EBX into the block at EDI.
 * Uses xmm2-5; EBX and EDI move on. */
	.macro random_fill_block
	movdqa 0(%ebx), %xmm2
	movdqa 16(%ebx), %xmm3
	movdqa 32(%ebx), %xmm4
	movdqa 48(%ebx), %xmm5
	movntdq %xmm2, 0(%edi)
	movntdq %xmm3, 16(%edi)
	movntdq %xmm4, 32(%edi)
	movntdq %xmm5, 48(%edi)
	add $64, %ebx
	add $64, %edi
	.endm

/* The check's block: each word must hold the buffer's value ^ flip (at
 * F_K+112) and gets its complement (value ^ ~flip, at F_K+128).  xmm2-5 the
 * reads, xmm6, xmm7 scratch. */
	.macro random_check_block
	movdqa 0(%edi), %xmm2
	movdqa 16(%edi), %xmm3
	movdqa 32(%edi), %xmm4
	movdqa 48(%edi), %xmm5
	movdqa 0(%ebx), %xmm6
	pxor F_K+112(%esp), %xmm6
	pcmpeqd %xmm2, %xmm6
	.irp s, 1, 2, 3
	movdqa 16*\s(%ebx), %xmm7
	pxor F_K+112(%esp), %xmm7
	.if \s == 1
	pcmpeqd %xmm3, %xmm7
	.elseif \s == 2
	pcmpeqd %xmm4, %xmm7
	.else
	pcmpeqd %xmm5, %xmm7
	.endif
	pand %xmm7, %xmm6
	.endr
	pmovmskb %xmm6, %eax
	cmp $0xFFFF, %eax
	jne 7f
8:	.irp o, 0, 16, 32, 48
	movdqa \o(%ebx), %xmm6
	pxor F_K+128(%esp), %xmm6
	movdqa %xmm6, \o(%edi)
	.endr
	add $64, %ebx
	add $64, %edi
	.subsection 1
7:	movdqa %xmm2, F_READ(%esp)
	movdqa %xmm3, F_READ+16(%esp)
	movdqa %xmm4, F_READ+32(%esp)
	movdqa %xmm5, F_READ+48(%esp)
	.irp o, 0, 16, 32, 48
	movdqa \o(%ebx), %xmm6
	pxor F_K+112(%esp), %xmm6
	movdqa %xmm6, F_EXP+\o(%esp)
	.endr
	mov %edx, F_S3(%esp)
	mov %edi, %edx
	xor %eax, %eax
	call wide_report
	mov F_S3(%esp), %edx
	jmp 8b
	.subsection 0
	.endm

/* The windows of a random pass from EDI, F_S1 of them, the state at
 * (%ebp); EDI ends after them.  While one window is stored or checked from
 * one buffer (F_S2), the next one's values go into the other (F_S0 holds
 * the sum of both addresses), so the arithmetic runs under the memory
 * traffic.  Windows are left to the word loop (`word_window`, which takes
 * EDI and moves it on) until the state is in the lanes' range; it then
 * stays there.  `lanes` starts a window's lanes (`first_lanes` the first
 * one's, where that differs) and leaves the state after the window;
 * `lanes_done` ends the pass's state after the last window made by lanes.
 * The last window's blocks come one a turn, as in the loop. */
	.macro random_windows block, word_window, turn=turn4, turns=8, lanes=next_lanes4, first_lanes=first_lanes4, turn_bytes=16
	lea R_WIN(%ebp), %eax
	mov %eax, F_S2(%esp)
	lea R_WIN+512(%ebp), %edx
	add %edx, %eax
	mov %eax, F_S0(%esp)
1:	cmpl $0, F_S1(%esp)
	je 9f
	mov (%ebp), %eax
	dec %eax
	cmp $(M_H - 1), %eax            /* 0 and m and above fail both ways */
	jae 2f
	mov 4(%ebp), %eax
	dec %eax
	cmp $(M_L - 1), %eax
	jb 3f
2:	\word_window
	decl F_S1(%esp)
	jmp 1b
3:	\first_lanes                   /* the first window's values */
	mov F_S2(%esp), %edx
	mov $\turns, %ecx
4:	\turn
	add $\turn_bytes, %edx
	dec %ecx
	jnz 4b
5:	mov F_S2(%esp), %ebx
	decl F_S1(%esp)
	jz 0f                           /* the last window: no next one */
	\lanes
	mov F_S0(%esp), %edx
	sub %ebx, %edx                  /* the other buffer */
	mov %edx, F_S2(%esp)
	mov $\turns, %ecx
	.p2align 4
6:
	\turn                           /* a turn, then a block of the one before */
	\block
	add $\turn_bytes, %edx
	dec %ecx
	jnz 6b
	jmp 5b
0:	mov $\turns, %ecx
	.p2align 4
10:	\block
	dec %ecx
	jnz 10b
	lanes_done
9:
	.endm

/* From the split of an ascending range: F_S1 the whole windows of 512
 * bytes, F_S2 where they end. */
	.macro split_windows
	mov F_S1(%esp), %ecx
	shr $3, %ecx
	mov %ecx, F_S1(%esp)
	shl $9, %ecx
	add F_S0(%esp), %ecx
	mov %ecx, F_S2(%esp)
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
	movdqa %xmm0, F_K+\o(%esp)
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
	enter FRAME
	random_args
	mov F_S0(%esp), %eax
	call3 random_fill, %edi, %eax, %ebp
	random_constants
	mov F_S0(%esp), %edi
	random_windows random_fill_block, fill_word_window
	sfence
	call3 random_fill, %edi, %esi, %ebp
	leave_frame

/* random_check_sse2(a, lim, state, flip). */
	.globl random_check_sse2
random_check_sse2:
	enter FRAME
	random_args
	ldarg 4, %eax
	mov F_S0(%esp), %edx
	call4 random_check, %edi, %edx, %ebp, %eax
	random_constants
	ldarg 4, %eax
	bcast %eax, 0
	movdqa %xmm0, F_K+112(%esp)
	pcmpeqd %xmm1, %xmm1
	pxor %xmm1, %xmm0
	movdqa %xmm0, F_K+128(%esp)
	mov F_S0(%esp), %edi
	random_windows random_check_block, check_word_window
	ldarg 4, %eax
	call4 random_check, %edi, %esi, %ebp, %eax
	leave_frame

/* The random passes on AVX2: the same windows, buffers and values, made by
 * eight lanes of 16 words, a block each (lane k starts at the window's
 * state times a^16k mod m), that step in 256-bit registers for a whole
 * window: ymm0 the high halves, ymm1 the low; each register's low 128 bits
 * hold lanes 0, 2, 4, 6 and its high 128 bits lanes 1, 3, 5, 7.  A step's
 * two halves are put together with vpblendw (the high half's x above the
 * low half's); a turn is four steps, whose values are transposed in
 * registers within each 128-bit half, so that each result holds four
 * values of two neighbouring lanes (2p low, 2p + 1 high) and is stored
 * whole: a turn fills 128 bytes of the buffer, the pair p at 32p.  A
 * block's values are put together from its lane's 16 bytes in each of the
 * window's four turns.  Between two turns come two blocks of the window
 * before; they may use ymm2-7.  One chain of multiplications per half
 * makes a window wait for sixteen steps in a row, but a window's lanes
 * start from the jumped state, not from the last steps of the window
 * before, so the chains of two windows overlap.  Three-operand
 * instructions need no copies.  The blocks use VEX instructions only, and
 * vzeroupper comes before any call and the return: legacy SSE code after
 * 256-bit code costs a transition on some processors.
 *
 * The constants (the top bit of x, the multipliers and the halves'
 * additions, the check's flip) sit at F_K, 32 bytes each, and F_S4 holds
 * the address of lanes8_k. */

/* The lanes' starts, the eight lanes of one half at once: s * C mod m for
 * the lanes' C = a^16k mod m, by Shoup's method.  With C' = C * 2^32 / m
 * (rounded down), q = s * C' / 2^32 is the quotient of s * C / m or one
 * less, so s * C - q * m, which fits in 32 bits, is the result or the
 * result plus m.  Per half, in the lanes' order in their registers: C,
 * C', and the odd lanes' C' in the even places, where vpmuludq takes its
 * factors; then m eight times for each half. */
	.section .rodata
	.balign 32
lanes8_k:
	.long 1, 825905092, 878824092, 833214188, 188354804, 816086519, 854852114, 681942749
	.long 3, 3007028675, 3199700874, 3033640281, 685778913, 2971280341, 3112421566, 2482877779
	.long 3007028675, 0, 3033640281, 0, 2971280341, 0, 2482877779, 0
	.long 1, 1992459982, 986871372, 1766363227, 897163478, 484334851, 1535973276, 1284255478
	.long 2, 4225410395, 2092858371, 3745926948, 1902614818, 1027129042, 3257338920, 2723520921
	.long 4225410395, 0, 3745926948, 0, 1027129042, 0, 2723520921, 0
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
 * ymm\h and ymm\l; then the state jumps to the one after the window.
 * Clobbers EAX ECX EDX, ymm4-7. */
	.macro random_lanes8 h=0, l=1
	mov F_S4(%esp), %eax
	vpbroadcastd (%ebp), %ymm7
	lanes8 0, 192, %ymm\h
	vpbroadcastd 4(%ebp), %ymm7
	lanes8 96, 224, %ymm\l
	window_jump
	.endm

/* The AVX2 lanes started a window ahead, as the SSE2 ones (lanes4).
 * Clobbers EAX ECX EDX, ymm2-7. */
	.macro lanes_ahead8
	lanes_save
	random_lanes8 2, 3
	vmovdqa %ymm2, R_AHEAD(%ebp)
	vmovdqa %ymm3, R_AHEAD+32(%ebp)
	.endm
	.macro first_lanes8
	random_lanes8
	lanes_ahead8
	.endm
	.macro next_lanes8
	vmovdqa R_AHEAD(%ebp), %ymm0
	vmovdqa R_AHEAD+32(%ebp), %ymm1
	lanes_ahead8
	.endm

/* One step of the lanes; the values into ymm\o.  The top bit of x in
 * ymm7, the multipliers in ymm5 and ymm6 (which the last step's values and
 * the transpose take afterwards), the additions from the frame. */
	.macro step8 o
	vpxor %ymm7, %ymm0, %ymm0
	vpmaddwd %ymm5, %ymm0, %ymm0
	vpaddd F_K+64(%esp), %ymm0, %ymm0
	vpxor %ymm7, %ymm1, %ymm1
	vpmaddwd %ymm6, %ymm1, %ymm1
	vpaddd F_K+128(%esp), %ymm1, %ymm1
	vpslld $16, %ymm0, %ymm\o
	vpblendw $0x55, %ymm1, %ymm\o, %ymm\o
	.endm

/* One turn: four steps, transposed within each 128-bit half, to the 128
 * bytes at EDX.  Uses ymm2-7. */
	.macro turn8
	vmovdqa F_K(%esp), %ymm7
	vmovdqa F_K+32(%esp), %ymm5
	vmovdqa F_K+96(%esp), %ymm6
	step8 2
	step8 3
	vpunpckldq %ymm3, %ymm2, %ymm4  /* steps 0, 1 of the pairs 0, 1 */
	vpunpckhdq %ymm3, %ymm2, %ymm2  /* of the pairs 2, 3 */
	step8 3
	step8 5
	vpunpckldq %ymm5, %ymm3, %ymm6  /* steps 2, 3 of the pairs 0, 1 */
	vpunpckhdq %ymm5, %ymm3, %ymm3  /* of the pairs 2, 3 */
	vpunpcklqdq %ymm6, %ymm4, %ymm5 /* pair 0: lanes 0 and 1 */
	vpunpckhqdq %ymm6, %ymm4, %ymm4 /* pair 1 */
	vpunpcklqdq %ymm3, %ymm2, %ymm6 /* pair 2 */
	vpunpckhqdq %ymm3, %ymm2, %ymm2 /* pair 3 */
	vmovdqa %ymm5, 0(%edx)
	vmovdqa %ymm4, 32(%edx)
	vmovdqa %ymm6, 64(%edx)
	vmovdqa %ymm2, 96(%edx)
	.endm

/* The values of lane 2p + \h (EBX the buffer's pair p), the block's first
 * 32 bytes into ymm\lo and its last into ymm\hi: 16 bytes from each turn. */
	.macro block_values8 h, lo, hi
	vmovdqa 16*\h(%ebx), %xmm\lo
	vinserti128 $1, 128+16*\h(%ebx), %ymm\lo, %ymm\lo
	vmovdqa 256+16*\h(%ebx), %xmm\hi
	vinserti128 $1, 384+16*\h(%ebx), %ymm\hi, %ymm\hi
	.endm

/* The fill's two blocks, lanes 2p and 2p + 1, into the 128 bytes at EDI. */
	.macro random_fill_pair8
	.irp h, 0, 1
	block_values8 \h, 4, 5
	vmovntdq %ymm4, 64*\h(%edi)
	vmovntdq %ymm5, 64*\h+32(%edi)
	.endr
	add $32, %ebx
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
 * (vptest's CF, once for both halves, against the flip's ones at F_K+160).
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
	vptest F_K+160(%esp), %ymm2
	jnc 7f
8:	add $64, %edi
	.subsection 1
7:	vpxor %ymm6, %ymm4, %ymm4
	vpxor %ymm7, %ymm5, %ymm5
	vmovdqu %ymm4, F_READ(%esp)
	vmovdqu %ymm5, F_READ+32(%esp)
	vpxor F_K+160(%esp), %ymm6, %ymm4
	vpxor F_K+160(%esp), %ymm7, %ymm5
	vmovdqu %ymm4, F_EXP(%esp)
	vmovdqu %ymm5, F_EXP+32(%esp)
	report_avx2
	jmp 8b
	.subsection 0
	.endm

/* A failing block's report, from a check's blocks: the reads at F_READ and
 * what the words had to hold at F_EXP.  wide_report keeps xmm0-7, the
 * lanes' lower halves; their upper halves wait at F_K+192 meanwhile.
 * ymm2-7 are lost. */
	.macro report_avx2
	vextracti128 $1, %ymm0, F_K+192(%esp)
	vextracti128 $1, %ymm1, F_K+208(%esp)
	vzeroupper
	mov %edx, F_S3(%esp)
	mov %edi, %edx
	xor %eax, %eax
	call wide_report
	mov F_S3(%esp), %edx
	vinserti128 $1, F_K+192(%esp), %ymm0, %ymm0
	vinserti128 $1, F_K+208(%esp), %ymm1, %ymm1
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
	vpxor F_K+160(%esp), %ymm6, %ymm6
	vpxor F_K+160(%esp), %ymm7, %ymm7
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
	vpxor F_K+160(%esp), %ymm4, %ymm4
	vpxor F_K+160(%esp), %ymm5, %ymm5
	vmovdqu %ymm4, F_EXP(%esp)
	vmovdqu %ymm5, F_EXP+32(%esp)
	report_avx2
	vmovdqu F_EXP(%esp), %ymm4      /* what the words had to hold */
	vmovdqu F_EXP+32(%esp), %ymm5
	vpcmpeqd %ymm3, %ymm3, %ymm3
	jmp 8b
	.subsection 0
	.endm

/* The check's two blocks, lanes 2p and 2p + 1: one set of loops for each
 * flip the tests use (none, every bit), which spares the flip's xors, and
 * one for any other.  ymm3 holds all ones for the complements. */
	.macro check_pair8_ones
	check_block8_ones 0
	check_block8_ones 1
	add $32, %ebx
	.endm
	.irp f, zero, any
	.macro check_pair8_\f
	vpcmpeqd %ymm3, %ymm3, %ymm3
	check_block8 \f, 0
	check_block8 \f, 1
	add $32, %ebx
	.endm
	.endr

	.macro random_constant_y v, o
	mov $(\v), %eax
	vmovd %eax, %xmm0
	vpbroadcastd %xmm0, %ymm0
	vmovdqa %ymm0, F_K+\o(%esp)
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

/* A window's turns, with a pair of blocks after each. */
	.macro windows_avx2 block, word_window
	random_windows \block, \word_window, turn8, 4, next_lanes8, first_lanes8, 128
	.endm

	.macro lanes8_address
	call .Lk_pc\@
.Lk_pc\@:
	pop %eax
	add $(lanes8_k - .Lk_pc\@), %eax
	mov %eax, F_S4(%esp)
	.endm

/* random_fill_avx2(a, lim, state), random_check_avx2(a, lim, state, flip):
 * as random_fill_sse2 and random_check_sse2. */
	.globl random_fill_avx2
random_fill_avx2:
	enter FRAME, 64
	random_args
	lanes8_address
	mov F_S0(%esp), %eax
	call3 random_fill, %edi, %eax, %ebp
	random_constants_avx2
	mov F_S0(%esp), %edi
	windows_avx2 random_fill_pair8, fill_word_window_avx2
	sfence
	vzeroupper
	call3 random_fill, %edi, %esi, %ebp
	leave_frame

	.globl random_check_avx2
random_check_avx2:
	enter FRAME, 64
	random_args
	lanes8_address
	ldarg 4, %eax
	mov F_S0(%esp), %edx
	call4 random_check, %edi, %edx, %ebp, %eax
	random_constants_avx2
	ldarg 4, %eax
	vmovd %eax, %xmm0
	vpbroadcastd %xmm0, %ymm0
	vmovdqa %ymm0, F_K+160(%esp)
	mov F_S0(%esp), %edi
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

/* The tables of inner loops, in the order of struct WordLoops.  Plain
 * initialised data: the image's relocation fixes the pointers. */
	.data
	.p2align 2
	.globl loops_word
loops_word:
	.long fill_words, check_words, invert_up, invert_down
	.long rotate_fill, rotate_up, rotate_down, random_fill, random_check
	.long own_address_fill, own_address_check, stride_fill, stride_check
	.long others_fill, block_fill, copy_words, pair_check, move_recheck
	.globl loops_sse2
loops_sse2:
	.long fill_words_sse2, check_words_sse2, invert_up_sse2, invert_down_sse2
	.long rotate_fill_sse2, rotate_up_sse2, rotate_down_sse2
	.long random_fill_sse2, random_check_sse2
	.long own_address_fill_sse2, own_address_check_sse2, stride_fill, stride_check
	.long others_fill_sse2, block_fill_sse2, copy_words_sse2, pair_check_sse2
	.long move_recheck
	.globl loops_avx2
loops_avx2:
	.long fill_words_sse2, check_words_sse2, invert_up_avx2, invert_down_avx2
	.long rotate_fill_sse2, rotate_up_avx2, rotate_down_avx2
	.long random_fill_avx2, random_check_avx2
	.long own_address_fill_sse2, own_address_check_sse2, stride_fill, stride_check
	.long others_fill_sse2, block_fill_sse2, copy_words_sse2, pair_check_sse2
	.long move_recheck

	.section .note.GNU-stack, "", @progbits
