/* The real-mode BIOS memory query: the only time the tester leaves
 * protected mode after the boot.
 *
 * query_pcbios
 *   Entry:   32-bit protected mode, flat segments, paging off, interrupts
 *            off, called from C; the caller's stack lies in the image's 4 KB
 *            stack area at the start of the zero-initialised area.
 *   Does:    INT 15h E820h (at most kE820Max entries), E801h, 88h into
 *            mem_info, then switches APM power management off.
 *   Returns: EAX = 1.  Every other register, EFLAGS (the interrupt flag
 *            included), the stack and the protected-mode IDT are as the
 *            caller had them.
 *
 * Real mode reaches only the first megabyte, with 16-bit offsets.  Where the
 * image runs low enough, real mode runs in place: CS = run address / 16,
 * SS:SP names the same bytes as the caller's ESP, DS:0 is mem_info.  Where
 * it runs higher (the 2 MB run address), the trampoline block is copied to
 * a bounce area below the low run address, runs there with a stack and an
 * answer buffer of its own, and the answer is copied into mem_info after
 * the return.
 *
 * The image is linked at 0 and runs anywhere, so every address is computed
 * at run time from a label of this block; the offsets are differences of
 * symbols, which the linker resolves without a run-time relocation.
 */
#include "startup/layout.h"
#include "startup/mem_info.h"

	.equ	kBounce, 0x1000		/* bounce area: 0x1000 .. kLowRunAddr */
	.equ	kBounceInfo, 0x400	/* answer buffer, from the bounce area */
	.equ	kRealTop, 0x100000	/* what real-mode segments reach */
	.equ	kSmap, 0x534D4150	/* "SMAP" */
	.equ	kApmSignature, 0x504D	/* "PM" */
	.equ	kCr0PeOff, 0x7FFFFFFE	/* PE and PG clear */

	.section .text.head.query, "ax"
	.code32
	.globl	query_pcbios, query_block, query_block_end
	.hidden	query_block, query_block_end

query_pcbios:
	pushfl
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	cld
	call	image_base
	movl	%eax, %ebp		/* EBP = run address */
	call	1f
1:	popl	%ebx
	addl	$(tramp - 1b), %ebx	/* EBX = run address of the block */

	movl	%esp, (t_esp - tramp)(%ebx)
	leal	(gdt - tramp)(%ebx), %edi
	movl	%edi, (gdt_descr + 2 - tramp)(%ebx)
	movl	%edi, (t_gdt + 2 - tramp)(%ebx)
	movw	(gdt_descr - tramp)(%ebx), %ax
	movw	%ax, (t_gdt - tramp)(%ebx)
	leal	(pm_entry - tramp)(%ebx), %eax
	movl	%eax, (t_pm - tramp)(%ebx)
	movw	$kFlatCode, (t_pm + 4 - tramp)(%ebx)

	/* In place when the stack area ends below 1 MB and ESP lies in it. */
	leal	(_bss - tramp)(%ebx), %edx
	movl	%esp, %eax
	subl	%edx, %eax
	cmpl	$kStackSize, %eax
	ja	2f
	leal	kStackSize(%edx), %eax
	cmpl	$kRealTop, %eax
	ja	2f
	movl	%ebp, %ecx		/* ECX = real-mode segment base */
	movl	%esp, %eax
	subl	%edx, %eax
	movl	%eax, (t_sp - tramp)(%ebx)
	shrl	$4, %edx
	movw	%dx, (t_ss - tramp)(%ebx)
	leal	(mem_info - tramp)(%ebx), %eax
	shrl	$4, %eax
	movw	%ax, (t_ds - tramp)(%ebx)
	movl	%ebx, %esi
	subl	%ebp, %esi		/* ESI = offset of the block from CS */
	jmp	3f

2:	movl	$kBounce, %ecx
	movl	$(kLowRunAddr - kBounce), (t_sp - tramp)(%ebx)
	movw	$(kBounce >> 4), (t_ss - tramp)(%ebx)
	movw	$((kBounce + kBounceInfo) >> 4), (t_ds - tramp)(%ebx)
	xorl	%esi, %esi

	/* Real-mode entry pointer: offset from CS, segment. */
3:	leal	(rm_entry - tramp)(%esi), %eax
	movw	%ax, (t_rm - tramp)(%ebx)
	movl	%ecx, %eax
	shrl	$4, %eax
	movw	%ax, (t_rm + 2 - tramp)(%ebx)

	testl	%esi, %esi
	jnz	4f
	pushl	%ecx
	movl	%ebx, %esi
	movl	$kBounce, %edi
	movl	$(tramp_end - tramp), %ecx
	rep movsb
	movl	$(kBounce + kBounceInfo), %edi
	movl	$(kMemInfoBytes / 4), %ecx
	xorl	%eax, %eax
	rep stosl
	popl	%ecx
	xorl	%esi, %esi

	/* Descriptors 0x20 and 0x28 based at the real-mode segment base:
	 * base bits 0-15 in bytes 2-3, 16-23 in byte 4, 24-31 in byte 7. */
4:	leal	(gdt - tramp)(%ebx), %edi
	movl	%ecx, %eax
	movw	%ax, (kReal16Code + 2)(%edi)
	movw	%ax, (kReal16Data + 2)(%edi)
	shrl	$16, %eax
	movb	%al, (kReal16Code + 4)(%edi)
	movb	%al, (kReal16Data + 4)(%edi)
	movb	%ah, (kReal16Code + 7)(%edi)
	movb	%ah, (kReal16Data + 7)(%edi)
	lgdt	(gdt_descr - tramp)(%ebx)

	lidt	(t_ridt - tramp)(%ebx)
	pushl	$kReal16Code
	leal	(code16 - tramp)(%esi), %eax
	pushl	%eax
	movl	%esi, %ebx		/* BX = offset of the block from CS */
	lret

/* Back from real mode: flat segments, the caller's ESP, our IDT. */
pm_entry:
	movl	$kFlatData, %eax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	movw	%ax, %ss
	call	5f
5:	popl	%ebx
	lidt	(idt_descr - 5b)(%ebx)
	leal	(mem_info - 5b)(%ebx), %edi
	cmpl	%edi, %esi
	je	6f
	movl	$(kMemInfoBytes / 4), %ecx
	cld
	rep movsl
6:	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	popfl
	movl	$1, %eax
	ret

/* The block that runs in real mode, in place or copied to kBounce.  Its
 * fields are written before every use. */
	.balign	4
tramp:
query_block:
t_rm:	.word	0, 0		/* real-mode entry: offset, segment */
t_pm:	.long	0		/* protected-mode return: offset, selector */
	.word	0
t_ridt:	.word	0x3FF		/* the real-mode vector table */
	.long	0
t_gdt:	.word	0		/* the GDT, at its run address */
	.long	0
	.balign	4
t_esp:	.long	0		/* the caller's ESP */
t_sp:	.long	0		/* real-mode SS:SP and the segment of the answer */
t_ss:	.word	0
t_ds:	.word	0

	.code16
/* 16-bit protected mode, CS based at the real-mode segment base, BX the
 * block's offset in it: real-mode-sized segment limits for every register,
 * then protection off. */
code16:
	movw	$kReal16Data, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	movw	%ax, %ss
	movl	%cr0, %eax
	andl	$kCr0PeOff, %eax
	movl	%eax, %cr0
	ljmpw	*%cs:(t_rm - tramp)(%bx)

rm_entry:
	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	movw	%ax, %ss
	movw	%cs:(t_ss - tramp)(%bx), %ss
	movl	%cs:(t_sp - tramp)(%bx), %esp
	movw	%cs:(t_ds - tramp)(%bx), %ax
	movw	%ax, %ds
	sti

	xorl	%eax, %eax
	movl	%eax, kMemInfoE88
	movl	%eax, kMemInfoE801
	movl	%eax, kMemInfoE820Count

	/* E820: one descriptor per call, EBX the BIOS's continuation value. */
	movw	$kMemInfoE820Table, %di
	xorl	%ebx, %ebx
7:	pushw	%ds
	popw	%es
	movl	$0xE820, %eax
	movl	$kSmap, %edx
	movl	$kE820EntryBytes, %ecx
	int	$0x15
	jc	8f
	cmpl	$kSmap, %eax
	jne	8f
	incb	kMemInfoE820Count
	addw	$kE820EntryBytes, %di
	testl	%ebx, %ebx
	jz	8f
	cmpb	$kE820Max, kMemInfoE820Count
	jb	7b

	/* E801: KB between 1 and 16 MB, 64 KB blocks above; some BIOSes
	 * answer in AX/BX only. */
8:	stc
	xorw	%cx, %cx
	xorw	%dx, %dx
	movw	$0xE801, %ax
	int	$0x15
	jc	10f
	movw	%cx, %si
	orw	%dx, %si
	jnz	9f
	movw	%ax, %cx
	movw	%bx, %dx
9:	movzwl	%dx, %eax
	shll	$6, %eax
	movzwl	%cx, %ecx
	addl	%ecx, %eax
	movl	%eax, kMemInfoE801

	/* 88h: KB above 1 MB, up to 64 MB; no flag to trust. */
10:	movb	$0x88, %ah
	int	$0x15
	movw	%ax, kMemInfoE88

	/* APM: installation check, disconnect, connect real mode, then
	 * power management off for all devices. */
	movw	$0x5300, %ax
	xorw	%bx, %bx
	int	$0x15
	jc	11f
	cmpw	$kApmSignature, %bx
	jne	11f
	movw	$0x5304, %ax
	xorw	%bx, %bx
	int	$0x15
	movw	$0x5301, %ax
	xorw	%bx, %bx
	int	$0x15
	jc	11f
	movw	$0x5308, %ax
	movw	$0xFFFF, %bx
	xorw	%cx, %cx
	int	$0x15

	/* Back up: the answer's linear address in ESI for the copy back. */
11:	cli
	movw	%ds, %ax
	movzwl	%ax, %esi
	shll	$4, %esi
	movw	%cs, %ax
	movw	%ax, %ds
	call	12f
12:	popw	%bx
	subw	$(12b - tramp), %bx
	lgdtl	(t_gdt - tramp)(%bx)
	movl	(t_esp - tramp)(%bx), %esp
	movl	%cr0, %eax
	orb	$1, %al
	movl	%eax, %cr0
	ljmpl	*(t_pm - tramp)(%bx)
tramp_end:
query_block_end:

	.section .note.GNU-stack, "", @progbits
