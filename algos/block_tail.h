/* The block move test's fill pattern for the words after the last whole
 * 64-byte block, shared by the word and the wide fill: they get the start
 * of the next block.  A block holds V in twelve words and ~V in four, the
 * words whose bits are set in 0xCC30.  Assembly only. */
#pragma once

#ifdef __ASSEMBLER__
/* EAX V, ESI the first word, EBP the words; clobbers EBX EDX EDI and ESI,
 * which names each word as it is stored. */
	.macro block_fill_tail
	mov %eax, %edx
	not %edx
	mov $0xCC30, %edi               /* the words of a block that get ~V */
	xor %ebx, %ebx
.Ltail_word\@:
	test %ebp, %ebp
	jz .Ltail_done\@
	bt %ebx, %edi
	jc .Ltail_not\@
	mov %eax, (%esi)
	jmp .Ltail_next\@
.Ltail_not\@:
	mov %edx, (%esi)
.Ltail_next\@:
	add $4, %esi
	inc %ebx
	dec %ebp
	jmp .Ltail_word\@
.Ltail_done\@:
	.endm
#endif
