/* Entry of the tester image, descriptor tables and exception stubs.
 *
 * startup_32 is the image's first byte.  It is entered from the real-mode
 * setup after a boot, from the DOS launcher's patched setup, and from the
 * image itself after every move or re-entry in place.  Entry state: 32-bit
 * protected mode, flat code and data segments, paging off, interrupts off;
 * ESP is 0 or points at a few bytes of writable memory.  It never returns.
 *
 * The image is linked at 0 and runs at any 16-byte-aligned address, so every
 * address here is the run address (kept in EBP during entry) plus a link-time
 * offset.  Offsets are written as differences of symbols, which the assembler
 * and linker resolve to constants without a relocation.
 */
#include "startup/cpu_id.h"
#include "startup/layout.h"

	.equ	kCr0Pg, 0x80000000
	.equ	kCr4Pse, 0x10
	.equ	kCr4Pae, 0x20

	.section .text.head, "ax"
	.code32
	.globl startup_32, _start, gdt, gdt_end, gdt_descr, idt_descr
	.globl exception_tail, image_base

startup_32:
_start:
	cld
	cli
	/* A restart or a move may come from a unit that tested memory above
	 * 4 GB with PAE paging on.  The code here is reached one-to-one even
	 * then (the low 2 GB are always mapped one-to-one), but start-up and
	 * every unit begin on the plain physical view: paging goes off first.
	 * Only PAE paging is ever turned on, so CR4 exists whenever PG is set. */
	movl	%cr0, %eax
	testl	%eax, %eax
	jns	0f
	andl	$~kCr0Pg, %eax
	movl	%eax, %cr0
	movl	%cr4, %eax
	andl	$~(kCr4Pse | kCr4Pae), %eax
	movl	%eax, %cr4
0:
	/* A caller that leaves ESP at 0 gets a provisional stack for the one
	 * call below: the top of this image's stack as if it ran low. */
	testl	%esp, %esp
	jnz	1f
	movl	$(kLowRunAddr + stack_top - startup_32 - 16), %esp
1:	call	2f
2:	popl	%ebp
	subl	$(2b - startup_32), %ebp
	leal	(stack_top - startup_32)(%ebp), %esp
	/* With paging off the view above 2 GB is the one-to-one slice. */
	movl	$1, (paged_window - startup_32)(%ebp)

	/* Our own GDT at its run address, then CS reloaded from it. */
	leal	(gdt - startup_32)(%ebp), %eax
	movl	%eax, (gdt_descr + 2 - startup_32)(%ebp)
	lgdt	(gdt_descr - startup_32)(%ebp)
	leal	(3f - startup_32)(%ebp), %eax
	pushl	$kFlatCode
	pushl	%eax
	lret
3:	movl	$kFlatData, %eax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	movw	%ax, %ss

	/* Once per boot: clear the zero-initialised area (the stack included;
	 * nothing is on it yet) and blank the screen.  The flags travel with
	 * the image, so copies skip both. */
	cmpl	$0, (need_bss_clear - startup_32)(%ebp)
	je	4f
	leal	(_bss - startup_32)(%ebp), %edi
	leal	(_end - startup_32)(%ebp), %ecx
	subl	%edi, %ecx
	shrl	$2, %ecx
	xorl	%eax, %eax
	rep stosl
	movl	$0, (need_bss_clear - startup_32)(%ebp)
4:	cmpl	$0, (need_screen_clear - startup_32)(%ebp)
	je	5f
	call	clear_screen_cells
	movl	$0, (need_screen_clear - startup_32)(%ebp)

	/* The 20 exception gates for the current run address. */
5:	leal	(idt - startup_32)(%ebp), %edi
	leal	(stubs - startup_32)(%ebp), %edx
	movl	$kVectors, %ecx
6:	movl	%edx, %eax
	andl	$0xFFFF, %eax
	orl	$(kFlatCode << 16), %eax
	movl	%eax, (%edi)
	movl	%edx, %eax
	andl	$0xFFFF0000, %eax
	orl	$0x8E00, %eax
	movl	%eax, 4(%edi)
	addl	$8, %edi
	addl	$kStubSize, %edx
	loop	6b
	leal	(idt - startup_32)(%ebp), %eax
	movl	%eax, (idt_descr + 2 - startup_32)(%ebp)
	lidt	(idt_descr - startup_32)(%ebp)

	leal	(cpu_id - startup_32)(%ebp), %edi
	call	identify_cpu_entry
	call	_dl_start
	call	do_test

	/* do_test never returns; if it does, show it like an exception. */
	pushfl
	pushl	%cs
	call	7f
7:	pushl	$0
	pushl	$kVectorReturned
	jmp	exception_tail

/* identify_cpu_entry: fills the kCpuIdBytes-byte cpu_id record at EDI.
 * Clobbers EAX, EBX, ECX, EDX, ESI; keeps EDI and EBP. */
identify_cpu_entry:
	/* No brand string until the extended leaves give one. */
	xorl	%eax, %eax
	movl	$(kCpuIdBrandBytes / 4), %ecx
	leal	kCpuIdBrand(%edi), %esi
8:	movl	%eax, (%esi)
	addl	$4, %esi
	loop	8b
	movl	$0xFFFFFFFF, kCpuIdMaxLeaf(%edi)
	movl	$3, kCpuIdFamily(%edi)
	/* A 386 cannot toggle the alignment-check flag (EFLAGS bit 18). */
	pushfl
	popl	%eax
	movl	%eax, %ecx
	xorl	$0x40000, %eax
	pushl	%eax
	popfl
	pushfl
	popl	%eax
	pushl	%ecx
	popfl
	xorl	%ecx, %eax
	testl	$0x40000, %eax
	jz	9f
	movl	$4, kCpuIdFamily(%edi)
	/* Without CPUID the ID flag (bit 21) does not toggle. */
	movl	%ecx, %eax
	xorl	$0x200000, %eax
	pushl	%eax
	popfl
	pushfl
	popl	%eax
	pushl	%ecx
	popfl
	xorl	%ecx, %eax
	testl	$0x200000, %eax
	jnz	10f
	/* A Cyrix 486 leaves the flags alone on DIV, others do not. */
	movb	$0, %ah
	sahf
	movw	$5, %ax
	movb	$2, %bl
	divb	%bl
	lahf
	cmpb	$2, %ah
	jne	9f
	movb	$2, kCpuIdFamily(%edi)
9:	ret
10:	xorl	%eax, %eax
	cpuid
	movl	%eax, kCpuIdMaxLeaf(%edi)
	movl	%ebx, kCpuIdVendor(%edi)
	movl	%edx, kCpuIdVendor + 4(%edi)
	movl	%ecx, kCpuIdVendor + 8(%edi)
	testl	%eax, %eax
	jz	9b
	call	17f
	movl	$1, %eax
	cpuid
	testl	$1, %edx
	jz	11f
	finit
11:	movl	%eax, kCpuIdSignature(%edi)
	movl	%edx, kCpuIdFeatures(%edi)
	movl	%eax, %ecx
	shrl	$8, %ecx
	andb	$0x0F, %cl
	movb	%cl, kCpuIdFamily(%edi)
	movl	%eax, %ecx
	shrl	$4, %ecx
	andb	$0x0F, %cl
	movb	%cl, kCpuIdModel(%edi)
	andb	$0x0F, %al
	movb	%al, kCpuIdStepping(%edi)
	movl	$0, kCpuIdCacheInfo(%edi)
	movl	$0, kCpuIdCacheInfo + 4(%edi)
	movl	$0, kCpuIdCacheInfo + 8(%edi)
	movl	$0, kCpuIdCacheInfo + 12(%edi)
	movl	kCpuIdVendor + 8(%edi), %eax
	cmpl	$0x6c65746e, %eax	/* "ntel" */
	je	12f
	cmpl	$0x444d4163, %eax	/* "cAMD" */
	je	13f
	cmpl	$0x3638784d, %eax	/* "Mx86" */
	je	14f
	cmpl	$0x736c7561, %eax	/* "auls" */
	je	14f
	cmpl	$0x64616574, %eax	/* "tead" */
	je	15f
	ret
12:	movzbl	%bl, %ebx
	movl	%ebx, kCpuIdExtInfo(%edi)
	movl	$2, %eax
	cpuid
	movl	%eax, kCpuIdCacheInfo(%edi)
	movl	%ebx, kCpuIdCacheInfo + 4(%edi)
	movl	%ecx, kCpuIdCacheInfo + 8(%edi)
	movl	%edx, kCpuIdCacheInfo + 12(%edi)
	ret
13:	call	16f
	movl	$0x80000007, %eax
	cpuid
	movl	%edx, kCpuIdExtInfo(%edi)
	ret
14:	movl	$0x80000000, %eax
	cpuid
	cmpb	$6, %al
	jb	9b
	jmp	16f
15:	cmpl	$2, kCpuIdMaxLeaf(%edi)
	jne	9b
	movl	$2, %eax
	cpuid
	movl	%edx, kCpuIdCacheInfo(%edi)
	ret
	/* The extended cache leaves shared by AMD and the Cyrix line. */
16:	movl	$0x80000005, %eax
	cpuid
	movl	%ecx, kCpuIdCacheInfo(%edi)
	movl	%edx, kCpuIdCacheInfo + 4(%edi)
	movl	$0x80000006, %eax
	cpuid
	movl	%ecx, kCpuIdCacheInfo + 8(%edi)
	ret
	/* The brand string, 48 characters from leaves 0x80000002 to 4, when
	 * leaf 0x80000000 names them.  A processor without extended leaves
	 * answers that leaf with its highest standard leaf's values, below
	 * 0x80000000. */
17:	movl	$0x80000000, %eax
	cpuid
	cmpl	$0x80000004, %eax
	jb	19f
	cmpl	$0x8000FFFF, %eax
	ja	19f
	pushl	%edi
	addl	$kCpuIdBrand, %edi
	movl	$0x80000002, %esi
18:	movl	%esi, %eax
	cpuid
	movl	%eax, 0(%edi)
	movl	%ebx, 4(%edi)
	movl	%ecx, 8(%edi)
	movl	%edx, 12(%edi)
	addl	$16, %edi
	incl	%esi
	cmpl	$0x80000004, %esi
	jbe	18b
	popl	%edi
19:	ret

/* Exception stubs, one per vector, each kStubSize bytes so that the gate
 * builder can step through them.  The CPU pushes an error code for vectors
 * 8, 10-14 and 17; for the others the stub pushes 0 in its place. */
	.macro	stub vec
	.balign	kStubSize
	.if (\vec != 8) && ((\vec < 10) || (\vec > 14)) && (\vec != 17)
	pushl	$0
	.endif
	pushl	$\vec
	jmp	exception_tail
	.endm

	.balign	kStubSize
stubs:
	.irp	v, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19
	stub	\v
	.endr

/* Common tail: saves the registers as a trap frame, calls inter(frame) and,
 * when inter returns (the NMI), resumes the interrupted code. */
exception_tail:
	pushl	%eax
	pushl	%ebx
	pushl	%ecx
	pushl	%edx
	pushl	%edi
	pushl	%esi
	pushl	%ebp
	leal	20(%esp), %eax
	pushl	%eax
	pushl	%esp
	call	inter
	addl	$8, %esp
	popl	%ebp
	popl	%esi
	popl	%edi
	popl	%edx
	popl	%ecx
	popl	%ebx
	popl	%eax
	addl	$8, %esp
	iret

/* image_base: returns the run address of the image in EAX. */
image_base:
	call	1f
1:	popl	%eax
	subl	$(1b - startup_32), %eax
	ret

	.balign	8
idt:
	.fill	kVectors, 8, 0
idt_descr:
	.word	kVectors * 8 - 1
	.long	0

	.balign	8
gdt:
	.quad	0
	.quad	0
	.byte	0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9A, 0xCF, 0x00	/* 0x10 flat code */
	.byte	0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0xCF, 0x00	/* 0x18 flat data */
	.byte	0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9B, 0x00, 0x00	/* 0x20 16-bit code */
	.byte	0xFF, 0xFF, 0x00, 0x00, 0x00, 0x93, 0x00, 0x00	/* 0x28 16-bit data */
gdt_end:
	.balign	4
	.word	0
gdt_descr:
	.word	gdt_end - gdt - 1
	.long	0

/* The once-only flags, set in the image file and cleared after their work. */
	.section .data.once, "aw"
	.balign	4
	.globl	need_bss_clear, need_screen_clear
need_bss_clear:
	.long	1
need_screen_clear:
	.long	1

/* The zero-initialised area opens with the image's 4 KB stack. */
	.section .bss.stack, "aw", @nobits
	.balign	16
	.globl	stack_bottom, stack_top
stack_bottom:
	.skip	kStackSize
stack_top:

	.section .bss.last_load_base, "aw", @nobits
	.balign	4
	.globl	last_load_base
last_load_base:
	.skip	4
	.section .note.GNU-stack, "", @progbits
