/* Real-mode setup: 4 sectors that take the machine into 32-bit protected
 * mode and jump to the tester image.
 *
 * Entry: real mode at the setup's segment (9020:0000 after a boot, or the
 * segment the DOS launcher computed), any stack.  Exit: the image's first
 * byte, CS = 0x10, all data segments 0x18, paging off, interrupts off, NMI
 * masked, A20 on, ESP unchanged.
 *
 * The DOS launcher patches this code in place: it relies on the GDT load at
 * offset 0x0C, the far jump at 0x37 (target offset at 0x39) and on the low
 * 9 bits of the GDT base being the GDT's offset here.  The build checks the
 * bytes at those offsets.
 */
	.code16
	.text
	.globl	_start

	/* Pads with NOPs up to a fixed offset; the assembler refuses to move
	 * backwards, and the build checks the bytes that must sit there. */
	.macro	at offset
	.org	\offset, 0x90
	.endm

	.equ	kCmosIndex, 0x70
	.equ	kNmiOff, 0x80
	.equ	kKbdData, 0x60
	.equ	kKbdCmd, 0x64
	.equ	kWriteOutPort, 0xD1
	.equ	kA20On, 0xDF

_start:
	cli
	movb	$kNmiOff, %al
	outb	%al, $kCmosIndex
	pushw	%cs
	popw	%ds
	lidt	idt_48
	at	0x0C
	lgdt	gdt_48

	/* A20 through the keyboard controller's output port. */
	call	empty_8042
	movb	$kWriteOutPort, %al
	outb	%al, $kKbdCmd
	call	empty_8042
	movb	$kA20On, %al
	outb	%al, $kKbdData
	call	empty_8042

	movw	$1, %ax
	lmsw	%ax
	jmp	1f
1:	movw	$0x18, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %ss
	movw	%ax, %fs
	movw	%ax, %gs
	at	0x37
	.byte	0x66, 0xEA
	.long	0x10000			/* the image; the DOS launcher rewrites it */
	.word	0x10

/* empty_8042: waits until the keyboard controller's input buffer is empty,
 * reading away any output it has.  No time-out.  Clobbers AL. */
	at	0x3F
empty_8042:
	jmp	2f
2:	jmp	3f
3:	inb	$kKbdCmd, %al
	testb	$1, %al
	jz	4f
	jmp	5f
5:	jmp	6f
6:	inb	$kKbdData, %al
	jmp	empty_8042
4:	testb	$2, %al
	jnz	empty_8042
	ret

	at	0x57
gdt:
	.quad	0
	.quad	0
	.byte	0xFF, 0x7F, 0x00, 0x00, 0x00, 0x9A, 0xC0, 0x00
	.byte	0xFF, 0x7F, 0x00, 0x00, 0x00, 0x92, 0xC0, 0x00
	at	0x77
idt_48:
	.word	0
	.long	0
	at	0x7D
gdt_48:
	.word	0x800
	.long	0x90200 + (gdt - _start)
	.org	2048
	.section .note.GNU-stack, "", @progbits
