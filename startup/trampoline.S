/* Entry of the other processors.
 *
 * ap_trampoline is copied to a 4 KB page below 1 MB and started there by the
 * start-up message: real mode, CS = the page's paragraph, IP = 0, paging
 * and caches as INIT left them.  The boot processor patches the fields of
 * the copy with run addresses in the running copy of the image: its GDT
 * descriptor, the far pointer to ap_entry, the processor table's cpu_of,
 * the stacks, the IDT descriptor and each stack's size (ap_tr_args, in
 * that order; the size travels in ESP, which holds no stack until the
 * processor's own).  The trampoline touches no memory but its own page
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

	.section .text, "ax"
	.globl	ap_trampoline, ap_trampoline_end, ap_tr_gdt, ap_tr_jump, ap_tr_args
	.globl	ap_entry
	.hidden	ap_trampoline, ap_trampoline_end, ap_tr_gdt, ap_tr_jump, ap_tr_args
	.hidden	ap_entry

	.balign	16
	.code16
ap_trampoline:
	cli
	cld
	movw	%cs, %ax
	movw	%ax, %ds
	movl	(ap_tr_args - ap_trampoline), %esi
	movl	(ap_tr_args + 4 - ap_trampoline), %edi
	movl	(ap_tr_args + 8 - ap_trampoline), %ebp
	movl	(ap_tr_args + 12 - ap_trampoline), %esp
	lgdtl	(ap_tr_gdt - ap_trampoline)
	movl	%cr0, %eax
	orl	$1, %eax
	movl	%eax, %cr0
	ljmpl	*(ap_tr_jump - ap_trampoline)

	.balign	4
ap_tr_jump:
	.long	0
	.word	kFlatCode
	.balign	4
	.word	0
ap_tr_gdt:
	.word	0
	.long	0
ap_tr_args:
	.long	0, 0, 0, 0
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
