/* Reference loops for the benchmark of the test algorithms: the plainest
 * code for each kind of memory pass, against which the algorithms' passes
 * are timed.  All are cdecl leaf routines for a 32-bit process; they keep
 * ebx, esi, edi and ebp.  A mismatch only counts, in eax. */
	.text

/* ref_fill(dst, words, value): rep stosl. */
	.globl ref_fill
ref_fill:
	push %edi
	mov 8(%esp), %edi
	mov 12(%esp), %ecx
	mov 16(%esp), %eax
	cld
	rep stosl
	pop %edi
	ret

/* ref_copy(dst, src, words): rep movsl. */
	.globl ref_copy
ref_copy:
	push %edi
	push %esi
	mov 12(%esp), %edi
	mov 16(%esp), %esi
	mov 20(%esp), %ecx
	cld
	rep movsl
	pop %esi
	pop %edi
	ret

/* ref_rcw(dst, words, good, next) -> mismatches: upwards, each word read,
 * compared with good and overwritten with next; unrolled four times
 * (words a multiple of 4). */
	.globl ref_rcw
ref_rcw:
	push %edi
	push %esi
	push %ebx
	push %ebp
	mov 20(%esp), %edi
	mov 24(%esp), %ecx
	lea (%edi,%ecx,4), %ecx
	mov 28(%esp), %edx
	mov 32(%esp), %esi
	xor %ebp, %ebp
1:	cmp %ecx, %edi
	jae 9f
	.irp off, 0, 4, 8, 12
	mov \off(%edi), %eax
	cmp %eax, %edx
	je 2f
	inc %ebp
2:	mov %esi, \off(%edi)
	.endr
	add $16, %edi
	jmp 1b
9:	mov %ebp, %eax
	pop %ebp
	pop %ebx
	pop %esi
	pop %edi
	ret

/* ref_rcw_down(dst, words, good, next) -> mismatches: the same downwards. */
	.globl ref_rcw_down
ref_rcw_down:
	push %edi
	push %esi
	push %ebx
	push %ebp
	mov 20(%esp), %ecx
	mov 24(%esp), %edi
	lea -16(%ecx,%edi,4), %edi
	mov 28(%esp), %edx
	mov 32(%esp), %esi
	xor %ebp, %ebp
1:	cmp %ecx, %edi
	jb 9f
	.irp off, 12, 8, 4, 0
	mov \off(%edi), %eax
	cmp %eax, %edx
	je 2f
	inc %ebp
2:	mov %esi, \off(%edi)
	.endr
	sub $16, %edi
	jmp 1b
9:	mov %ebp, %eax
	pop %ebp
	pop %ebx
	pop %esi
	pop %edi
	ret

/* ref_read(src, words, good) -> mismatches: read and compare only. */
	.globl ref_read
ref_read:
	push %edi
	push %ebp
	mov 12(%esp), %edi
	mov 16(%esp), %ecx
	lea (%edi,%ecx,4), %ecx
	mov 20(%esp), %edx
	xor %ebp, %ebp
1:	cmp %ecx, %edi
	jae 9f
	.irp off, 0, 4, 8, 12
	mov \off(%edi), %eax
	cmp %eax, %edx
	je 2f
	inc %ebp
2:
	.endr
	add $16, %edi
	jmp 1b
9:	mov %ebp, %eax
	pop %ebp
	pop %edi
	ret

/* ref_stride(dst, words, value, check) -> mismatches: every 20th word from
 * dst stored (check 0) or read and compared (check 1). */
	.globl ref_stride
ref_stride:
	push %edi
	push %ebp
	mov 12(%esp), %edi
	mov 16(%esp), %ecx
	lea (%edi,%ecx,4), %ecx
	mov 20(%esp), %edx
	xor %ebp, %ebp
	cmpl $0, 24(%esp)
	jne 5f
1:	cmp %ecx, %edi
	jae 9f
	mov %edx, (%edi)
	add $80, %edi
	jmp 1b
5:	cmp %ecx, %edi
	jae 9f
	mov (%edi), %eax
	cmp %eax, %edx
	je 6f
	inc %ebp
6:	add $80, %edi
	jmp 5b
9:	mov %ebp, %eax
	pop %ebp
	pop %edi
	ret

/* ref_rand_rcw(dst, words, state, fill) -> mismatches: the random sequence
 * test's word loop.  state points at {high, low}; each word's value is the
 * next value of the two multiply-with-carry halves.  fill 1: store it;
 * fill 0: read, compare with it and store its complement. */
	.macro rand_next
	movzwl %si, %eax
	imul $18000, %eax, %eax
	shr $16, %esi
	add %eax, %esi
	movzwl %bx, %eax
	imul $30903, %eax, %eax
	shr $16, %ebx
	add %eax, %ebx
	mov %esi, %edx
	shl $16, %edx
	movzwl %bx, %eax
	add %eax, %edx
	.endm
	.globl ref_rand_rcw
ref_rand_rcw:
	push %edi
	push %esi
	push %ebx
	push %ebp
	mov 20(%esp), %edi
	mov 24(%esp), %ecx
	lea (%edi,%ecx,4), %ecx
	mov 28(%esp), %eax
	mov (%eax), %esi              /* high */
	mov 4(%eax), %ebx             /* low */
	xor %ebp, %ebp
	cmpl $0, 32(%esp)
	je 3f
1:	cmp %ecx, %edi
	jae 9f
	rand_next
	mov %edx, (%edi)
	add $4, %edi
	jmp 1b
3:	cmp %ecx, %edi
	jae 9f
	rand_next
	mov (%edi), %eax
	cmp %eax, %edx
	je 4f
	inc %ebp
4:	not %edx
	mov %edx, (%edi)
	add $4, %edi
	jmp 3b
9:	mov 28(%esp), %eax
	mov %esi, (%eax)
	mov %ebx, 4(%eax)
	mov %ebp, %eax
	pop %ebp
	pop %ebx
	pop %esi
	pop %edi
	ret
/* ref_rcw_sse2(dst, words, good, next) -> mismatches: the plainest SSE2
 * in-place read-compare-write loop, one aligned 16-byte step a turn (dst
 * 16-byte aligned, words a multiple of 4). */
	.globl ref_rcw_sse2
ref_rcw_sse2:
	push %edi
	push %ebp
	mov 12(%esp), %edi
	mov 16(%esp), %ecx
	lea (%edi,%ecx,4), %ecx
	movd 20(%esp), %xmm0
	pshufd $0, %xmm0, %xmm0
	movd 24(%esp), %xmm1
	pshufd $0, %xmm1, %xmm1
	xor %ebp, %ebp
1:	cmp %ecx, %edi
	jae 9f
	movdqa (%edi), %xmm2
	pcmpeqd %xmm0, %xmm2
	pmovmskb %xmm2, %eax
	cmp $0xFFFF, %eax
	je 2f
	inc %ebp
2:	movdqa %xmm1, (%edi)
	add $16, %edi
	jmp 1b
9:	mov %ebp, %eax
	pop %ebp
	pop %edi
	ret

/* ref_rcw_avx2(dst, words, good, next) -> mismatches: the same with AVX2,
 * one aligned 32-byte step a turn (dst 32-byte aligned, words a multiple
 * of 8). */
	.globl ref_rcw_avx2
ref_rcw_avx2:
	push %edi
	push %ebp
	mov 12(%esp), %edi
	mov 16(%esp), %ecx
	lea (%edi,%ecx,4), %ecx
	vpbroadcastd 20(%esp), %ymm0
	vpbroadcastd 24(%esp), %ymm1
	xor %ebp, %ebp
1:	cmp %ecx, %edi
	jae 9f
	vpcmpeqd (%edi), %ymm0, %ymm2
	vpmovmskb %ymm2, %eax
	cmp $-1, %eax
	je 2f
	inc %ebp
2:	vmovdqa %ymm1, (%edi)
	add $32, %edi
	jmp 1b
9:	vzeroupper
	mov %ebp, %eax
	pop %ebp
	pop %edi
	ret
	.section .note.GNU-stack,"",@progbits
