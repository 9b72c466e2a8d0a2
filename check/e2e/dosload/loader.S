/* A boot floppy that starts a DOS program the way DOS's loader does.
 *
 * Disk: this loader (sector 0 and the sectors after it), then the .exe file.
 * The boot sector moves itself to 9000:0000, reads the rest of the loader
 * behind itself and the .exe to 6000:0000, then the second stage:
 *   - checks the MZ header, copies the load module to the load segment
 *     (PSP + 10h), builds a program segment prefix at the PSP segment,
 *   - points INT 21h at its own handler (functions 09h and 4Ch; any other
 *     function is reported and stops the machine),
 *   - enters the program at CS:IP and SS:SP from the header with DS = ES =
 *     the PSP, interrupts on, either in real mode or, in mode 1, in
 *     virtual-8086 mode under a small protected-mode monitor (IOPL 3, as a
 *     memory manager runs DOS).
 * Everything printed goes to the screen and to COM1.  Exit prints
 * "EXIT nn" (exit code in hex) and stops the machine.
 *
 * The build script fills the parameter block at 0x1F0.
 */
	.code16
	.text
	.globl	_start

	.equ	kBase, 0x90000		/* linear address of this loader */
	.equ	kSeg, 0x9000
	.equ	kStage, 0x5000		/* where the .exe file is read: room for 256 KB */
	.equ	kStack, 0xF000
	.equ	kRing0Stack, 0x9E000
	.equ	kMemTop, (kBase + kStack) >> 4	/* the paragraph of the stack's top */
	.equ	kIdt, 0x2000		/* 256 gates, behind the loader */
	.equ	kCom1, 0x3F8
	.equ	kSelCode, 0x08
	.equ	kSelData, 0x10
	.equ	kSelTss, 0x18

_start:
	cli
	xorw	%ax, %ax
	movw	%ax, %ss
	movw	$0x7C00, %sp
	movw	$0x07C0, %ax
	movw	%ax, %ds
	movw	$kSeg, %ax
	movw	%ax, %es
	xorw	%si, %si
	xorw	%di, %di
	movw	$256, %cx
	cld
	rep movsw
	ljmp	$kSeg, $go
go:	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %ss
	movw	$kStack, %sp
	sti
	movw	$1, %ax
	movw	loader_sects, %cx
	decw	%cx
	movw	$(kSeg + 0x20), %bx
	call	read_lba
	movw	loader_sects, %ax
	movw	exe_sects, %cx
	movw	$kStage, %bx
	call	read_lba
	jmp	stage2

/* read_lba: CX sectors from LBA AX to BX:0000 onwards, one at a time
 * (1.44 MB geometry).  Stops the machine on a read error. */
read_lba:
	jcxz	3f
	pusha
	xorw	%dx, %dx
	movw	$18, %si
	divw	%si
	movb	%dl, %cl
	incb	%cl
	xorw	%dx, %dx
	movw	$2, %si
	divw	%si
	movb	%al, %ch
	movb	%dl, %dh
	xorb	%dl, %dl
	movw	%bx, %es
	xorw	%bx, %bx
	movw	$4, %di
1:	movw	$0x0201, %ax
	pushw	%dx
	pushw	%cx
	int	$0x13
	popw	%cx
	popw	%dx
	jnc	2f
	xorw	%ax, %ax
	int	$0x13
	decw	%di
	jnz	1b
	movw	$0x0E44, %ax		/* 'D' */
	int	$0x10
	cli
	hlt
2:	popa
	incw	%ax
	addw	$0x20, %bx
	decw	%cx
	jmp	read_lba
3:	movw	%cs, %bx
	movw	%bx, %es
	ret

	.org	0x1F0
psp_seg:	.word	0x0800
exe_sects:	.word	0
loader_sects:	.word	0
mode:		.byte	0		/* 0 real mode, 1 virtual-8086 mode */
	.org	0x1FE
	.byte	0x55, 0xAA

/* ----------------------------------------------------------- stage 2 */

stage2:
	call	serial_init
	movw	$s_hello, %si
	call	puts16
	movw	psp_seg, %ax
	call	hex16
	call	crlf16

	movw	$kStage, %ax
	movw	%ax, %fs
	cmpw	$0x5A4D, %fs:0
	movw	$s_notmz, %si
	jne	fatal16
	cmpw	$0, %fs:6
	movw	$s_relocs, %si
	jne	fatal16

	/* Load module length: whole pages, less the unused part of the last
	 * one, less the header. */
	movzwl	%fs:4, %eax
	shll	$9, %eax
	movzwl	%fs:2, %ecx
	jecxz	1f
	subl	$512, %eax
	addl	%ecx, %eax
1:	movzwl	%fs:8, %ecx
	shll	$4, %ecx
	subl	%ecx, %eax
	movl	%eax, %ebp		/* bytes to copy */

	/* Memory: the module's paragraphs and the minimum extra ones must fit
	 * below this loader's stack, the top of what this DOS hands out, as DOS
	 * refuses a program it cannot fit.  They may reach into the staging
	 * area: the copy below runs forward from a higher source, so it only
	 * overwrites bytes it has already moved.  They may reach over the
	 * loader itself too: only the file's bytes are copied, which end well
	 * below it, and the program's zero-initialised area is cleared by the
	 * program once it runs in protected mode, when nothing of the loader
	 * is needed any more (a program that calls INT 21h, in either mode,
	 * never gets that far). */
	movw	psp_seg, %dx
	addw	$0x10, %dx
	movw	%dx, load_seg
	addl	$15, %eax
	shrl	$4, %eax
	movzwl	%fs:0x0A, %ecx
	addl	%ecx, %eax
	movzwl	%dx, %ecx
	addl	%ecx, %eax
	cmpl	$kMemTop, %eax
	movw	$s_nomem, %si
	ja	fatal16
	movw	%ax, mem_top

	movw	%fs:0x14, %ax
	movw	%ax, entry_ip
	movw	%fs:0x16, %ax
	addw	%dx, %ax
	movw	%ax, entry_cs
	movw	%fs:0x0E, %ax
	addw	%dx, %ax
	movw	%ax, entry_ss
	movw	%fs:0x10, %ax
	movw	%ax, entry_sp

	/* Copy the module in 32 KB steps, forward; the staging area lies above
	 * the load segment. */
	movw	%fs:8, %bx
	addw	$kStage, %bx		/* source segment */
	cld
2:	movl	$0x8000, %ecx
	cmpl	%ecx, %ebp
	jae	3f
	movl	%ebp, %ecx
3:	subl	%ecx, %ebp
	pushw	%ds
	movw	%bx, %ds
	movw	%dx, %es
	xorw	%si, %si
	xorw	%di, %di
	rep movsb
	popw	%ds
	addw	$0x800, %bx
	addw	$0x800, %dx
	testl	%ebp, %ebp
	jnz	2b

	/* Program segment prefix: INT 20h, the segment past the program's
	 * memory, an empty command tail. */
	movw	psp_seg, %ax
	movw	%ax, %es
	xorw	%di, %di
	xorw	%ax, %ax
	movw	$128, %cx
	rep stosw
	movw	$0x20CD, %es:0
	movw	mem_top, %ax
	movw	%ax, %es:2
	movb	$0x0D, %es:0x81

	xorw	%ax, %ax
	movw	%ax, %es
	cli
	movw	$int21_real, %es:0x84
	movw	%cs, %es:0x86
	sti

	cmpb	$0, mode
	jne	enter_v86

	cli
	movw	entry_ss, %ss
	movw	entry_sp, %sp
	movw	psp_seg, %ax
	movw	%ax, %es
	movw	%ax, %ds
	xorw	%ax, %ax
	xorw	%bx, %bx
	sti
	ljmp	*%cs:entry_ip

/* INT 21h in real mode: 09h prints DS:DX up to '$', 4Ch prints the exit
 * code and stops. */
int21_real:
	cmpb	$0x09, %ah
	je	1f
	cmpb	$0x4C, %ah
	je	3f
	pushw	%cs
	popw	%ds
	pushw	%ax
	movw	$s_badfn, %si
	call	puts16
	popw	%ax
	movb	%ah, %al
	call	hex8
	jmp	halt16
1:	pusha
	movw	%dx, %si
2:	lodsb
	cmpb	$'$', %al
	je	4f
	call	putc16
	jmp	2b
4:	popa
	iret
3:	pushw	%cs
	popw	%ds
	pushw	%ax
	movw	$s_exit, %si
	call	puts16
	popw	%ax
	call	hex8
halt16:
	call	crlf16
1:	cli
	hlt
	jmp	1b

fatal16:
	call	puts16
	jmp	halt16

serial_init:
	movw	$kCom1 + 3, %dx
	movb	$0x80, %al
	outb	%al, %dx
	movw	$kCom1, %dx
	movb	$12, %al		/* 9600 baud */
	outb	%al, %dx
	incw	%dx
	xorb	%al, %al
	outb	%al, %dx
	movw	$kCom1 + 3, %dx
	movb	$0x03, %al		/* 8N1 */
	outb	%al, %dx
	ret

/* puts16: the zero-terminated text at DS:SI.  hex16/hex8: AX/AL in hex. */
puts16:
	lodsb
	testb	%al, %al
	jz	1f
	call	putc16
	jmp	puts16
1:	ret

crlf16:
	movb	$13, %al
	call	putc16
	movb	$10, %al
	jmp	putc16

hex16:
	pushw	%ax
	movb	%ah, %al
	call	hex8
	popw	%ax
hex8:
	pushw	%ax
	shrb	$4, %al
	call	1f
	popw	%ax
1:	andb	$0x0F, %al
	addb	$'0', %al
	cmpb	$'9', %al
	jbe	putc16
	addb	$('a' - '9' - 1), %al
	/* fall through */

/* putc16: AL to the screen (BIOS teletype) and to COM1.  Keeps registers. */
putc16:
	pusha
	pushw	%ax
	movb	$0x0E, %ah
	movw	$0x0007, %bx
	int	$0x10
	movw	$kCom1 + 5, %dx
1:	inb	%dx, %al
	testb	$0x20, %al
	jz	1b
	popw	%ax
	movw	$kCom1, %dx
	outb	%al, %dx
	popa
	ret

/* ------------------------------------------- the virtual-8086 monitor */

enter_v86:
	cli
	movb	$0xFF, %al		/* no hardware interrupts while we own them */
	outb	%al, $0x21
	outb	%al, $0xA1
	/* Every gate leads to the fault report, ring 0 only, except INT 21h,
	 * which a virtual-8086 task at IOPL 3 may call. */
	movw	$kIdt, %di
	movw	$256, %cx
1:	movw	$fault_pm, %ax
	movb	$0x8E, %bl
	cmpw	$(256 - 0x21), %cx
	jne	2f
	movw	$int21_pm, %ax
	movb	$0xEE, %bl
2:	movw	%ax, (%di)
	movw	$kSelCode, 2(%di)
	movb	$0, 4(%di)
	movb	%bl, 5(%di)
	movw	$(kBase >> 16), 6(%di)
	addw	$8, %di
	loop	1b
	xorw	%ax, %ax
	pushw	%ds
	movw	%ax, %ds
	movb	0x451, %al		/* BIOS cursor row of page 0 */
	popw	%ds
	movw	%ax, cursor_row
	lgdtl	gdt_desc
	lidtl	idt_desc
	movl	%cr0, %eax
	orl	$1, %eax
	movl	%eax, %cr0
	.byte	0x66, 0xEA
	.long	kBase + pm32
	.word	kSelCode

	.code32
pm32:
	movl	$kSelData, %eax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	movw	%ax, %ss
	movl	$kRing0Stack, %esp
	movw	$kSelTss, %ax
	ltr	%ax
	/* The virtual-8086 entry frame: GS FS DS ES SS ESP EFLAGS CS EIP. */
	movzwl	kBase + psp_seg, %eax
	pushl	$0
	pushl	$0
	pushl	%eax
	pushl	%eax
	movzwl	kBase + entry_ss, %eax
	pushl	%eax
	movzwl	kBase + entry_sp, %eax
	pushl	%eax
	pushl	$0x00023002		/* VM, IOPL 3, interrupts off */
	movzwl	kBase + entry_cs, %eax
	pushl	%eax
	movzwl	kBase + entry_ip, %eax
	pushl	%eax
	xorl	%eax, %eax
	iretl

/* INT 21h from virtual-8086 mode.  Frame above the saved registers: EIP
 * CS EFLAGS ESP SS ES DS FS GS of the task. */
int21_pm:
	pushal
	movl	28(%esp), %eax
	cmpb	$0x09, %ah
	je	1f
	cmpb	$0x4C, %ah
	je	3f
	movl	$(kBase + s_badfn), %esi
	call	puts32
	movb	29(%esp), %al
	call	hex8_32
	jmp	halt32
1:	movzwl	(32 + 24)(%esp), %esi	/* DS */
	shll	$4, %esi
	movzwl	20(%esp), %edx		/* DX */
	addl	%edx, %esi
2:	lodsb
	cmpb	$'$', %al
	je	4f
	call	putc32
	jmp	2b
4:	popal
	iretl
3:	movl	$(kBase + s_exit), %esi
	call	puts32
	movb	28(%esp), %al
	call	hex8_32
halt32:
	movb	$13, %al
	call	putc32
	movb	$10, %al
	call	putc32
1:	cli
	hlt
	jmp	1b

fault_pm:
	movl	$(kBase + s_fault), %esi
	call	puts32
	jmp	halt32

puts32:
	lodsb
	testb	%al, %al
	jz	1f
	call	putc32
	jmp	puts32
1:	ret

hex8_32:
	pushl	%eax
	shrb	$4, %al
	call	1f
	popl	%eax
1:	andb	$0x0F, %al
	addb	$'0', %al
	cmpb	$'9', %al
	jbe	putc32
	addb	$('a' - '9' - 1), %al
	/* fall through */

/* putc32: AL to COM1 and to text memory at the loader's own cursor
 * (carriage return and line feed move it; the last row is reused). */
putc32:
	pushal
	movl	%eax, %ebx
	movw	$kCom1 + 5, %dx
1:	inb	%dx, %al
	testb	$0x20, %al
	jz	1b
	movl	%ebx, %eax
	movw	$kCom1, %dx
	outb	%al, %dx
	cmpb	$13, %bl
	jne	2f
	movl	$0, kBase + cursor_col
	jmp	9f
2:	cmpb	$10, %bl
	jne	3f
	cmpl	$24, kBase + cursor_row
	jae	9f
	incl	kBase + cursor_row
	jmp	9f
3:	movl	kBase + cursor_row, %eax
	imull	$80, %eax
	addl	kBase + cursor_col, %eax
	movb	%bl, 0xB8000(,%eax,2)
	movb	$0x07, 0xB8001(,%eax,2)
	cmpl	$79, kBase + cursor_col
	jae	9f
	incl	kBase + cursor_col
9:	popal
	ret

	.code16
	.p2align 3
gdt:	.quad	0
	.quad	0x00CF9A000000FFFF	/* 0x08 flat code */
	.quad	0x00CF92000000FFFF	/* 0x10 flat data */
	.word	103, tss		/* 0x18 the monitor's task */
	.byte	kBase >> 16, 0x89, 0x00, 0x00
gdt_end:
gdt_desc:
	.word	gdt_end - gdt - 1
	.long	kBase + gdt
idt_desc:
	.word	256 * 8 - 1
	.long	kBase + kIdt

	.p2align 2
tss:	.long	0
	.long	kRing0Stack		/* ESP0 */
	.long	kSelData		/* SS0 */
	.fill	22, 4, 0
	.word	0
	.word	104			/* no I/O bitmap: the task's I/O faults */

cursor_row:	.long	0
cursor_col:	.long	0
load_seg:	.word	0
mem_top:	.word	0
entry_ip:	.word	0
entry_cs:	.word	0
entry_ss:	.word	0
entry_sp:	.word	0

s_hello:	.asciz	"DOSLOAD PSP "
s_notmz:	.asciz	"NOT MZ"
s_relocs:	.asciz	"RELOCATIONS"
s_nomem:	.asciz	"NO MEMORY"
s_badfn:	.asciz	"\r\nINT21 AH="
s_exit:		.asciz	"EXIT "
s_fault:	.asciz	"\r\nV86 FAULT"
	.section .note.GNU-stack, "", @progbits
