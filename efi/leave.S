/* The way out of the firmware's 64-bit world into the tester's 32-bit one.
 *
 * leave_to_tester(page, entry, record, magic)   (System V: EDI, ESI, EDX, ECX)
 *   Entry:   64-bit long mode as the firmware runs it, after
 *            ExitBootServices: paging on with every address below 4 GB
 *            mapped one-to-one.  page: a 4 KB page below 4 GB that nothing
 *            else uses; entry: the tester's entry (its multiboot entry at
 *            its load address); record: the filled BootInfo, below 4 GB;
 *            magic: what the entry expects in EAX with such a record.
 *   Does:    copies its own GDT and 32-bit code into the page (the loader
 *            itself may lie above 4 GB), takes a stack at the page's end,
 *            loads the GDT and far-returns into its 32-bit code segment:
 *            compatibility mode.  There it turns paging off, which leaves
 *            long mode, clears EFER.LME (and NXE) and CR4.PAE, loads flat
 *            data segments, reloads CS by a far return, now in plain
 *            protected mode, and jumps to entry with EAX = magic and
 *            EBX = record, interrupts off.
 *   Never returns.
 */
	.equ	kCode64, 0x08
	.equ	kCode32, 0x10
	.equ	kData32, 0x18
	.equ	kCr0Pg, 0x80000000
	.equ	kCr4Pae, 0x20
	.equ	kMsrEfer, 0xC0000080
	.equ	kEferLme, 0x100
	.equ	kEferNxe, 0x800
	.equ	kPage, 4096

	.text
	.code64
	.globl	leave_to_tester
	.hidden	leave_to_tester
leave_to_tester:
	cli
	cld
	movl	%edi, %r8d
	movl	%esi, %r9d
	movl	%edx, %r10d
	movl	%ecx, %r11d
	leaq	gdt(%rip), %rsi
	movq	%r8, %rdi
	movl	$(code32_end - gdt), %ecx
	rep movsb
	/* The descriptor's base is the copy's address. */
	movq	%r8, (gdt_descr + 2 - gdt)(%r8)
	lgdt	(gdt_descr - gdt)(%r8)
	leaq	kPage(%r8), %rsp
	movl	%r8d, %ebp
	movl	%r9d, %esi
	movl	%r10d, %edi
	movl	%r11d, %edx
	leaq	(code32 - gdt)(%r8), %rax
	pushq	$kCode32
	pushq	%rax
	lretq

	.balign	16
gdt:
	.quad	0
	.quad	0x00AF9A000000FFFF	/* 64-bit code */
	.quad	0x00CF9A000000FFFF	/* 32-bit code, flat 4 GB */
	.quad	0x00CF92000000FFFF	/* 32-bit data, flat 4 GB */
gdt_descr:
	.word	gdt_descr - gdt - 1
	.quad	0
	.balign	16

	/* Runs from the copy in the page: EBP = the page, ESI = entry,
	 * EDI = record, EDX = magic (RDMSR and WRMSR use EDX: kept on the
	 * stack meanwhile). */
	.code32
code32:
	pushl	%edx
	movl	%cr0, %eax
	andl	$~kCr0Pg, %eax
	movl	%eax, %cr0
	movl	$kMsrEfer, %ecx
	rdmsr
	andl	$~(kEferLme | kEferNxe), %eax
	wrmsr
	movl	%cr4, %eax
	andl	$~kCr4Pae, %eax
	movl	%eax, %cr4
	movl	$kData32, %eax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	movw	%ax, %ss
	popl	%edx
	leal	(protected - gdt)(%ebp), %eax
	pushl	$kCode32
	pushl	%eax
	lret
protected:
	movl	%edi, %ebx
	movl	%edx, %eax
	jmp	*%esi
code32_end:

	.section .note.GNU-stack, "", @progbits
