/* The wide loops of the moving inversions' walks: movinv1's walks up and
 * down with one pattern (invert_up, invert_down) and the rotating
 * pattern's fill and walks (rotate_fill, rotate_up, rotate_down), on SSE2
 * and, all but the fill, on AVX2. */
#include "algos/wide_frame.h"

/* The rotating pattern's slots. */
#define F_ROT_WORDS F_LOCAL     /* the blocks' words: the value's turn */
#define F_ROT_VAL (F_LOCAL + 4) /* the value, while the loop takes EBX */
#define F_ROT_TAB F_VEC         /* its table, 256 bytes */

	.text
/* The mismatch paths gather in subsection 1, after the loops. */
	.subsection 1
wide_walks_reports:
	.subsection 0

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
	check_bcast 7, kReportUp
	store4 movdqa, 6, 6, 6, 6
	add $64, %edi
	dec %ecx
	jnz 1b
2:	up_tail invert_up, 4

/* invert_down's ends: the top part by the word loop, then the blocks' walk
 * from EDI = F_HEAD downwards, ECX = F_BLOCKS of them; the bottom part by the
 * word loop.  EBX good, EBP next, ESI lo. */
	.macro invert_down_head align=16
	enter FRAME, \align
	ldarg 1, %esi
	ldarg 2, %edi
	ldarg 3, %ebx
	ldarg 4, %ebp
	split_down
	mov F_HEAD(%esp), %eax
	lea 4(%edi), %edx               /* a top part: hi down to F_HEAD */
	cmp %eax, %edx
	je 1f
	call4 invert_down, %eax, %edi, %ebx, %ebp
1:	mov F_HEAD(%esp), %edi
	mov F_BLOCKS(%esp), %ecx
	.endm
	.macro invert_down_tail
3:	mov F_TAIL(%esp), %eax
	cmp %esi, %eax                  /* a bottom part: F_TAIL - 4 down to lo */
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
	check_bcast 7, kReportDown
	store4 movdqa, 6, 6, 6, 6
	dec %ecx
	jnz 2b
	invert_down_tail

/* The rotating pattern's table: the 32 words from the value in EBX, each
 * the one before rotated by one bit (`rol` upwards, `ror` downwards), at
 * F_ROT_TAB, and their complements 128 bytes on.  The pattern repeats every 32
 * words, that is every second block.  Keeps EBX. */
	.macro rotate_table dir
	mov %ebx, %eax
	xor %ecx, %ecx
1:	mov %eax, F_ROT_TAB(%esp,%ecx,4)
	mov %eax, %edx
	not %edx
	mov %edx, F_ROT_TAB+128(%esp,%ecx,4)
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
	mov F_HEAD(%esp), %eax
	call3 rotate_fill, %edi, %eax, %ebx
	mov %eax, %ebx                  /* the value at the first block */
	mov F_BLOCKS(%esp), %ecx
	mov %ecx, %eax
	shl $4, %eax                    /* 16 words a block */
	mov %eax, F_ROT_WORDS(%esp)
	rotate_table rol
	mov F_HEAD(%esp), %edi
	mov F_BLOCKS(%esp), %ecx
	test %ecx, %ecx
	jz 2f
	mov %ebx, F_ROT_VAL(%esp)       /* kept; the loop takes EBX */
	lea F_ROT_TAB(%esp), %ebx
	lea F_ROT_TAB+64(%esp), %ebp
	.p2align 4
1:	load4 %ebx, 0, 1, 2, 3, 0
	store4 movntdq, 0, 1, 2, 3
	xchg %ebx, %ebp
	add $64, %edi
	dec %ecx
	jnz 1b
	sfence
	mov F_ROT_VAL(%esp), %ebx
	mov F_ROT_WORDS(%esp), %ecx
	rol %cl, %ebx
2:	call3 rotate_fill, %edi, %esi, %ebx
	leave_frame

/* The rotating pattern's walks' starts: the part before the first block
 * by the word loop, the table from the value there, EDI the first block
 * and ECX the blocks (the flags from a test of ECX), F_ROT_WORDS their
 * words. */
	.macro rotate_up_head align=16
	enter FRAME, \align
	ldarg 1, %edi
	ldarg 2, %esi
	ldarg 3, %ebx
	split_up
	mov F_HEAD(%esp), %eax
	call3 rotate_up, %edi, %eax, %ebx
	mov %eax, %ebx
	mov F_BLOCKS(%esp), %ecx
	mov %ecx, %eax
	shl $4, %eax
	mov %eax, F_ROT_WORDS(%esp)
	rotate_table rol
	mov F_HEAD(%esp), %edi
	mov F_BLOCKS(%esp), %ecx
	test %ecx, %ecx
	.endm
/* Its end: the part below the last block by the word loop, from q in EBX
 * (the blocks' walk jumps to 3 when there are none); returns the value for
 * the word below lo. */
	.macro rotate_down_tail
3:	mov %ebx, %eax
	mov F_TAIL(%esp), %edx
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
	mov F_HEAD(%esp), %eax
	lea 4(%edi), %edx
	cmp %eax, %edx
	je 1f
	call3 rotate_down, %eax, %edi, %ebx
	mov %eax, %ebx                  /* q for the top word of the blocks */
1:	mov F_BLOCKS(%esp), %ecx
	mov %ecx, %eax
	shl $4, %eax
	mov %eax, F_ROT_WORDS(%esp)
	rotate_table_down
	mov F_HEAD(%esp), %edi
	mov F_BLOCKS(%esp), %ecx
	test %ecx, %ecx
	.endm

/* rotate_up_sse2(a, lim, val) -> the value for the word at lim: each word
 * must hold its value and gets the complement.  EBX the table half of the
 * block, EBP the other; the complements lie 128 bytes on. */
	.globl rotate_up_sse2
rotate_up_sse2:
	rotate_up_head
	jz 2f
	mov %ebx, F_ROT_VAL(%esp)
	lea F_ROT_TAB(%esp), %ebx
	lea F_ROT_TAB+64(%esp), %ebp
	.p2align 4
1:	load4
	check_table 0, kReportUp
	load4 %ebx, 4, 5, 6, 7, 128
	store4 movdqa, 4, 5, 6, 7
	xchg %ebx, %ebp
	add $64, %edi
	dec %ecx
	jnz 1b
	mov F_ROT_VAL(%esp), %ebx
	mov F_ROT_WORDS(%esp), %ecx
	rol %cl, %ebx
2:	call3 rotate_up, %edi, %esi, %ebx
	leave_frame

/* The descending pattern's table from q' in EBX: word 31 - n gets q'
 * rotated right by n, its complement 128 bytes on.  The table's halves are
 * the blocks, F_ROT_TAB the upper one (the first down).  Keeps EBX. */
	.macro rotate_table_down
	mov %ebx, %eax
	mov $15, %ecx
5:	mov %eax, F_ROT_TAB(%esp,%ecx,4)
	mov %eax, %edx
	not %edx
	mov %edx, F_ROT_TAB+128(%esp,%ecx,4)
	ror $1, %eax
	dec %ecx
	jns 5b
	mov $31, %ecx
6:	mov %eax, F_ROT_TAB(%esp,%ecx,4)
	mov %eax, %edx
	not %edx
	mov %edx, F_ROT_TAB+128(%esp,%ecx,4)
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
	mov %ebx, F_ROT_VAL(%esp)
	lea F_ROT_TAB(%esp), %ebx
	lea F_ROT_TAB+64(%esp), %ebp
	.p2align 4
2:	sub $64, %edi
	load4
	check_table 128, kReportDown
	load4 %ebx, 4, 5, 6, 7, 0
	store4 movdqa, 4, 5, 6, 7
	xchg %ebx, %ebp
	dec %ecx
	jnz 2b
	mov F_ROT_VAL(%esp), %ebx
	mov F_ROT_WORDS(%esp), %ecx
	ror %cl, %ebx
	rotate_down_tail

/* The rotating pattern on AVX2: 32 bytes a step, and the 32 words of the
 * pattern's period (two blocks) that the words must hold kept in ymm0-3,
 * so the loop reads nothing but the blocks.  The table at F_ROT_TAB, 32-byte
 * aligned in a 64-byte aligned frame, is where they come from, and where
 * they come back from after a report (wide_report keeps xmm0-7 only).
 * Each block gets the complements of what it had to hold. */
	.macro rotate_regs_avx2 base
	.irp r, 0, 1, 2, 3
	vmovdqa F_ROT_TAB+\base+32*\r(%esp), %ymm\r
	.endr
	.endm

/* The block at EDI against ymm\lo, ymm\hi; the reads in ymm4, ymm5.  A
 * block that differs goes to wide_report in `mode` from those reads, and
 * ymm0-3 come back from the table at F_ROT_TAB+\base. */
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
1:	rotate_block_avx2 0, 1, kReportUp, 0
	add $64, %edi
	dec %ecx
	jz 3f
	rotate_block_avx2 2, 3, kReportUp, 0
	add $64, %edi
	dec %ecx
	jnz 1b
3:	vzeroupper
	mov F_ROT_WORDS(%esp), %ecx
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
	rotate_block_avx2 0, 1, kReportDown, 128
	dec %ecx
	jz 9f
	sub $64, %edi
	rotate_block_avx2 2, 3, kReportDown, 128
	dec %ecx
	jnz 2b
9:	vzeroupper
	mov F_ROT_WORDS(%esp), %ecx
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
1:	invert_block_avx2 kReportUp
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
	invert_block_avx2 kReportDown
	dec %ecx
	jnz 2b
	vzeroupper
	invert_down_tail

	.section .note.GNU-stack, "", @progbits
