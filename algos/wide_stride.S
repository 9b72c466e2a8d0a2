/* The wide loop of the modulo-20 test: others_fill, the words of each
 * group of 20 but one.  Its stride loops touch one word in 20: every set
 * has the word loops there. */
#include "algos/wide_frame.h"

#define F_GROUP_K F_LOCAL       /* k at the first whole group */

	.text
/* The mismatch paths gather in subsection 1, after the loops. */
	.subsection 1
wide_stride_reports:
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
	mov %ecx, F_HEAD(%esp)
	ldarg 3, %eax
	ldarg 4, %edx
	mov %edx, F_ARGS+12(%esp)
	mov %ebx, F_ARGS+16(%esp)
	call4 others_fill, %edi, %ecx, %eax, %edx
	mov %eax, F_GROUP_K(%esp)            /* k at the first group */
	mov F_HEAD(%esp), %edi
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
	sub F_GROUP_K(%esp), %eax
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
	mov F_GROUP_K(%esp), %eax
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

	.section .note.GNU-stack, "", @progbits
