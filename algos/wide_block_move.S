/* The wide loops of the block move test: block_fill, copy_words,
 * pair_check.  Its recheck after a failed move runs only on a failure:
 * every set has the word loop there. */
#include "algos/wide_frame.h"

	.text
/* The mismatch paths gather in subsection 1, after the loops. */
	.subsection 1
wide_block_move_reports:
	.subsection 0

/* block_fill_sse2(a, lim): the block move test's pattern, a block of 16
 * words a turn from a 16-byte aligned a (any other a goes to the word
 * loop): V V V V, ~V ~V V V, V V ~V ~V, V V ~V ~V, V rotating left through
 * the carry from block to block.  The words after the last whole block get
 * the start of the next one, word by word, from the word loop's
 * block_tail (inner_loops.S).  ESI the block (the block move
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
	store4 movntdq, 0, 1, 2, 2, %esi
	lea 64(%esi), %esi
	rcl $1, %eax
	dec %ebx                        /* keeps the carry */
	jnz 1b
	sfence
3:	call block_tail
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
	store4 movntdq, 0, 1, 2, 3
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
	mov F_HEAD(%esp), %eax
	call2 pair_check, %edi, %eax
	mov %esi, %edi
	mov F_HEAD(%esp), %esi
	mov F_BLOCKS(%esp), %ecx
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
	mov $kReportPairs, %eax
	call wide_report
	jmp 8b
	.subsection 0

	.section .note.GNU-stack, "", @progbits
