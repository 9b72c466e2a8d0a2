/* enter_image(dest): jumps to the image copy at dest, entering through its
 * startup_32.  Entry: the C calling convention, dest on the stack.  The
 * stack pointer keeps pointing into the old copy's stack, which stays intact
 * for the one call the entry code makes before switching stacks. */
#include "startup/layout.h"

	.text
	.globl	enter_image, move_and_enter
	.hidden	enter_image, move_and_enter
enter_image:
	movl	4(%esp), %eax
	cli
	jmp	*%eax

/* move_and_enter(dest, src, size): copies the image block of size bytes
 * from src to dest where the two blocks overlap, and enters the copy at
 * dest.  Such a copy overwrites part of the running image: with dest below
 * src the first bytes of the source go first, so the copying code and the
 * stack, which lie in them or further up, would be overwritten before the
 * copy is done.  The loop therefore runs from a copy of move_stub placed
 * just below the low run address, outside both blocks (every image block
 * lies at or above the low run address), and needs no stack until the new
 * copy's entry, which gets a few bytes below the stub for its one call.
 * The stub copies upwards when dest lies below src and downwards when
 * above, so each byte is read before it is overwritten. */
	.equ	kMoveStub, kLowRunAddr - 0x100

move_and_enter:
	cli
	cld
	call	1f
1:	popl	%esi
	addl	$(move_stub - 1b), %esi
	movl	$kMoveStub, %edi
	movl	$(move_stub_end - move_stub), %ecx
	rep movsb
	movl	4(%esp), %edi
	movl	8(%esp), %esi
	movl	12(%esp), %ecx
	movl	$kMoveStub, %eax
	jmp	*%eax

/* Runs at kMoveStub: EDI = dest, ESI = src, ECX = size. */
move_stub:
	movl	%edi, %eax
	cmpl	%esi, %edi
	jb	2f
	leal	-1(%esi,%ecx), %esi
	leal	-1(%edi,%ecx), %edi
	std
2:	rep movsb
	cld
	movl	$kMoveStub, %esp
	jmp	*%eax
move_stub_end:
	.section .note.GNU-stack, "", @progbits
