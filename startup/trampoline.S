/* Entry of the other processors.
 *
 * ap_trampoline is copied to a 4 KB page below 1 MB and started there by the
 * start-up message: real mode, CS = the page's paragraph, IP = 0, paging
 * and caches as INIT left them.  The boot processor patches the fields of
 * the copy with run addresses in the running copy of the image: its GDT
 * descriptor, the far pointer to ap_entry, the processor table's cpu_of,
 * the stacks, the IDT descriptor and each stack's size (the arguments, in
 * that order; the size travels in ESP, which holds no stack until the
 * processor's own).  The fields sit at the offsets of startup/trampoline.h,
 * which the patching code takes too: the build fails where the code grows
 * into them.  The trampoline touches no memory but its own page
 * (no stack), turns protection on and jumps into the image; the page is the
 * boot processor's to restore once every processor has arrived.
 *
 * ap_entry runs in the image: flat segments, the image's IDT, the stack of
 * the processor's number (looked up by its initial APIC id, CPUID leaf 1),
 * then ap_main(cpu), which never returns.  A processor that is not in the
 * table stops.
 */
#include "startup/cpus.h"
#include "startup/layout.h"
#include "startup/trampoline.h"

	.section .text, "ax"
	.globl	ap_trampoline, ap_trampoline_end, ap_entry
	.hidden	ap_trampoline, ap_trampoline_end, ap_entry

	.balign	16
	.code16
ap_trampoline:
	cli
	cld
	movw	%cs, %ax
	movw	%ax, %ds
	movl	(kTrArgs + kTrArgCpuOf), %esi
	movl	(kTrArgs + kTrArgStacks), %edi
	movl	(kTrArgs + kTrArgIdt), %ebp
	movl	(kTrArgs + kTrArgStackSize), %esp
	lgdtl	(kTrGdt)
	movl	%cr0, %eax
	orl	$1, %eax
	movl	%eax, %cr0
	ljmpl	*(kTrJump)

	.org	ap_trampoline + kTrJump
	.long	0
	.word	kFlatCode
	.org	ap_trampoline + kTrGdt
	.word	0
	.long	0
	.org	ap_trampoline + kTrArgs
	.long	0, 0, 0, 0
	.org	ap_trampoline + kTrBytes
ap_trampoline_end:

	.code32
/* ESI = cpu_table.cpu_of, EDI = ap_stacks, EBP = &idt_descr, ESP = the
 * size of each stack. */
ap_entry:
	movl	$kFlatData, %eax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	movw	%ax, %ss
	movl	$1, %eax
	cpuid
	shrl	$24, %ebx
	movzbl	(%esi,%ebx), %eax
	testl	%eax, %eax
	jz	2f
	cmpl	$kNoCpu, %eax
	je	2f
	cmpl	$kMaxCpus, %eax
	jae	2f
	movl	%eax, %ecx
	imull	%esp, %ecx
	leal	(%edi,%ecx), %esp
	lidt	(%ebp)
	pushl	%eax
	call	ap_main
2:	cli
	hlt
	jmp	2b
	.section .note.GNU-stack, "", @progbits
