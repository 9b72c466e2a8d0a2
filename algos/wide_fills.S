/* The wide loops of the fills with one pattern and of the own-address
 * test: fill_words, check_words, own_address_fill, own_address_check. */
#include "algos/wide_frame.h"

/* The own-address loops' vectors: the addresses of a block's first words,
 * and the steps from them to the others'. */
#define F_OWN F_VEC

	.text
/* The mismatch paths gather in subsection 1, after the loops. */
	.subsection 1
wide_fills_reports:
	.subsection 0

/* fill_words_sse2(a, lim, pattern).  xmm0 the pattern. */
	.globl fill_words_sse2
fill_words_sse2:
	up_head fill_words, 3
	bcast %ebx, 0
	test %ecx, %ecx
	jz 2f
	.p2align 4
1:	store4 movntdq, 0, 0, 0, 0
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
	check_bcast 7, kReportUp
	add $64, %edi
	dec %ecx
	jnz 1b
2:	up_tail check_words, 3


/* own_address_fill_sse2(a, lim).  xmm0-3 the addresses of the block's
 * words, xmm7 64 in each lane. */
	.macro own_vectors
	mov %edi, F_OWN(%esp)
	lea 4(%edi), %eax
	mov %eax, F_OWN+4(%esp)
	lea 8(%edi), %eax
	mov %eax, F_OWN+8(%esp)
	lea 12(%edi), %eax
	mov %eax, F_OWN+12(%esp)
	movdqa F_OWN(%esp), %xmm4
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
1:	store4 movntdq, 0, 1, 2, 3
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
 * four words; 16, 32, 48 and 64 in each lane at F_OWN+16 to F_OWN+64; xmm5,
 * xmm6 scratch. */
	.globl own_address_check_sse2
own_address_check_sse2:
	up_head own_address_check, 2
	test %ecx, %ecx
	jz 2f
	own_vectors
	movdqa %xmm5, F_OWN+16(%esp)
	paddd %xmm5, %xmm5
	movdqa %xmm5, F_OWN+32(%esp)
	movdqa %xmm5, %xmm6
	paddd F_OWN+16(%esp), %xmm6
	movdqa %xmm6, F_OWN+48(%esp)
	paddd %xmm5, %xmm5
	movdqa %xmm5, F_OWN+64(%esp)
	.p2align 4
1:	load4
	movdqa %xmm4, %xmm6
	pcmpeqd %xmm0, %xmm6
	.irp s, 1, 2, 3
	movdqa %xmm4, %xmm5
	paddd F_OWN+16*\s(%esp), %xmm5
	pcmpeqd %xmm\s, %xmm5
	pand %xmm5, %xmm6
	.endr
	pmovmskb %xmm6, %eax
	cmp $0xFFFF, %eax
	jne 7f
8:	paddd F_OWN+64(%esp), %xmm4
	add $64, %edi
	dec %ecx
	jnz 1b
2:	up_tail own_address_check, 2
	.subsection 1
7:	spill_reads
	mov %edi, %edx
	mov $kReportOwnAddress, %eax
	call wide_report
	jmp 8b
	.subsection 0

	.section .note.GNU-stack, "", @progbits
