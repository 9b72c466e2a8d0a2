/* enter_image(dest): jumps to the image copy at dest, entering through its
 * startup_32.  Entry: the C calling convention, dest on the stack.  The
 * stack pointer keeps pointing into the old copy's stack, which stays intact
 * for the one call the entry code makes before switching stacks. */
	.text
	.globl	enter_image
	.hidden	enter_image
enter_image:
	movl	4(%esp), %eax
	cli
	jmp	*%eax
	.section .note.GNU-stack, "", @progbits
