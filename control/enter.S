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
 * dest.  Such a copy overwrites part of the running image, and the copying
 * code or the stack may lie in that part (the stack, at the start of the
 * zero-initialised area, goes early when dest lies above src).  The loop
 * therefore runs from a copy of move_stub placed kStubRoom bytes below the
 * lower of the two blocks, outside both (every image block lies well above
 * the firmware's data at the bottom of memory), and needs no stack until
 * the new copy's entry, which gets the bytes just below the stub for its
 * one call.  The stub copies upwards when dest lies below src and
 * downwards when above, so each byte is read before it is overwritten. */
	.equ	kStubRoom, 0x100

move_and_enter:
	cli
	cld
	movl	4(%esp), %edi
	movl	8(%esp), %esi
	cmpl	%esi, %edi
	jb	1f
	movl	%esi, %edi
1:	subl	$kStubRoom, %edi
	andl	$~15, %edi
	movl	%edi, %edx		/* EDX = the stub's place */
	call	2f
2:	popl	%esi
	addl	$(move_stub - 2b), %esi
	movl	$(move_stub_end - move_stub), %ecx
	rep movsb
	movl	4(%esp), %edi
	movl	8(%esp), %esi
	movl	12(%esp), %ecx
	jmp	*%edx

/* Runs at its copy: EDI = dest, ESI = src, ECX = size, EDX = own address. */
move_stub:
	movl	%edi, %eax
	cmpl	%esi, %edi
	jb	3f
	leal	-1(%esi,%ecx), %esi
	leal	-1(%edi,%ecx), %edi
	std
3:	rep movsb
	cld
	movl	%edx, %esp
	jmp	*%eax
move_stub_end:
	.section .note.GNU-stack, "", @progbits
