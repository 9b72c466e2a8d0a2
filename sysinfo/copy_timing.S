/* time_copies(from, to, words, reps): time-stamp ticks of `reps` copies of
 * `words` 32-bit words from `from` to `to`, as one loop of string moves
 * between two counter reads; with words 0 it times the loop alone.
 * Entry: the C calling convention, 32-bit flat segments, paging off or the
 * blocks mapped.  Output: EDX:EAX = ticks.  Clobbers EAX, ECX, EDX and the
 * flags (the direction flag is left clear); EBX, ESI, EDI, EBP are kept. */
	.text
	.globl	time_copies
	.hidden	time_copies
	.type	time_copies, @function
time_copies:
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	movl	28(%esp), %ebx		/* words */
	movl	32(%esp), %ebp		/* reps */
	cld
	rdtsc
	pushl	%edx
	pushl	%eax
	testl	%ebp, %ebp
	jz	2f
	/* from and to now lie at 28 and 32 above the stack pointer. */
1:	movl	28(%esp), %esi
	movl	32(%esp), %edi
	movl	%ebx, %ecx
	rep movsl
	decl	%ebp
	jnz	1b
2:	rdtsc
	subl	(%esp), %eax
	sbbl	4(%esp), %edx
	addl	$8, %esp
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	ret
	.size	time_copies, . - time_copies
	.section .note.GNU-stack, "", @progbits
