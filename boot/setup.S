/* Real-mode setup: 4 sectors that turn the A20 line on, take the machine
 * into 32-bit protected mode and jump to the tester image.
 *
 * Entry: real mode at the setup's segment (9020:0000 after a boot, or the
 * segment the DOS launcher computed), any stack.  Exit: the image's first
 * byte, CS = 0x10, all data segments 0x18, paging off, interrupts off, NMI
 * masked, A20 on, ESP unchanged.  Where A20 cannot be turned on, a message
 * through the BIOS teletype and a halt instead: with the 21st address line
 * held low every odd megabyte is the even one below it, and the tester
 * would report all of them as failing, or overwrite itself.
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
	.equ	kDelayPort, 0x80	/* the POST code port: a write takes ~1 us */
	.equ	kKbdData, 0x60
	.equ	kKbdCmd, 0x64
	.equ	kKbdOutputFull, 0x01
	.equ	kKbdInputFull, 0x02
	.equ	kNoDevice, 0xFF		/* what a port that decodes to nothing reads */
	.equ	kWriteOutPort, 0xD1
	.equ	kA20On, 0xDF
	.equ	kKbdNull, 0xFF		/* no command; USB legacy emulations want it */
	.equ	kSysCtrlA, 0x92		/* "fast A20": bit 1 the gate, bit 0 a reset */
	.equ	kFastA20, 0x02
	.equ	kFastReset, 0x01
	.equ	kBiosA20On, 0x2401	/* INT 15h: enable A20 */
	/* The wrap-around test: 0000:0500 and FFFF:0510 are both linear
	 * 0x100500, which is 0x500 while A20 is held low. */
	.equ	kLowTest, 0x0500
	.equ	kHighTest, 0x0510
	/* Tries of the test, an I/O delay each: the first look, and the wait
	 * for a gate that switches late (some 65 ms). */
	.equ	kShortTries, 32
	.equ	kLongTries, 0xFFFF
	/* Status reads before a busy keyboard controller counts as gone. */
	.equ	kKbdTries, 0xFFFF
	/* The BIOS calls run on a stack in the setup's own unused tail: the
	 * caller's stack may be the DOS launcher's, at the top of the interrupt
	 * vector table. */
	.equ	kStackTop, 2048

_start:
	cli
	movb	$kNmiOff, %al
	outb	%al, $kCmosIndex
	pushw	%cs
	popw	%ds
	at	0x0C
	lgdt	gdt_48

	call	a20_on
	/* Only now the empty interrupt table: until here the BIOS calls need
	 * the real-mode vectors. */
	lidt	idt_48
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

/* io_delay: one write to the POST code port, a microsecond or so on any
 * bus.  Keeps all registers. */
	at	0x3F
io_delay:
	outb	%al, $kDelayPort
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

/* a20_on: turns the A20 line on, the ways firmware offers, mildest first,
 * and checks each by the wrap-around test: already on; the BIOS call; the
 * keyboard controller's output port, where a controller answers in time;
 * the fast gate in system control port A, last because on some old boards
 * that port is something else.  Returns with A20 on, or shows the message
 * and halts.  Entry: DS = CS, interrupts off.  Keeps SS and ESP (it runs
 * on its own stack meanwhile) and DS; clobbers the general registers, FS
 * and GS (and what a BIOS call may change); DF clear. */
a20_on:
	popw	ret_to
	movl	%esp, saved_esp
	movw	%ss, saved_ss
	movw	%cs, %ax
	movw	%ax, %ss
	movl	$kStackTop, %esp
	cld

	movw	$kShortTries, %cx
	call	a20_check
	jnc	3f

	movw	$kBiosA20On, %ax
	int	$0x15
	call	after_bios
	movw	$kShortTries, %cx
	call	a20_check
	jnc	3f

	call	kbd_ready
	jc	1f
	movb	$kWriteOutPort, %al
	outb	%al, $kKbdCmd
	call	kbd_ready
	jc	1f
	movb	$kA20On, %al
	outb	%al, $kKbdData
	call	kbd_ready
	jc	1f
	movb	$kKbdNull, %al
	outb	%al, $kKbdCmd
	call	kbd_ready
	movw	$kLongTries, %cx
	call	a20_check
	jnc	3f

1:	inb	$kSysCtrlA, %al
	orb	$kFastA20, %al
	andb	$~kFastReset, %al
	outb	%al, $kSysCtrlA
	movw	$kLongTries, %cx
	call	a20_check
	jnc	3f

no_a20:
	movw	$msg_no_a20, %si
	call	print
	cli
2:	hlt
	jmp	2b

3:	lssl	saved_esp, %esp		/* saved_ss follows saved_esp */
	jmp	*ret_to

/* after_bios: what a BIOS call may have changed and this code relies on:
 * DS = CS, interrupts off, DF clear.  Keeps all other registers. */
after_bios:
	cli
	cld
	pushw	%cs
	popw	%ds
	ret

/* a20_check: CF clear when A20 is on.  Writes a new value into the word at
 * 0000:0500 and compares it with the word at FFFF:0510, the same byte only
 * while A20 is held low; tries CX times, with an I/O delay each, for a gate
 * that takes effect late.  Puts the word back.  Clobbers AX, BX, CX, FS,
 * GS. */
a20_check:
	xorw	%ax, %ax
	movw	%ax, %fs
	decw	%ax
	movw	%ax, %gs
	movw	%fs:kLowTest, %bx
	movw	%bx, %ax
1:	incw	%ax
	movw	%ax, %fs:kLowTest
	call	io_delay
	cmpw	%gs:kHighTest, %ax
	jne	2f
	loop	1b
	stc
	jmp	3f
2:	clc
3:	movw	%bx, %fs:kLowTest	/* MOV leaves CF alone */
	ret

/* kbd_ready: waits until the keyboard controller's input buffer is empty,
 * reading away any output it has.  CF set where no controller answers: its
 * status reads all ones (nothing decodes the port), or it stays busy for
 * kKbdTries reads.  Clobbers AL, CX. */
kbd_ready:
	movw	$kKbdTries, %cx
1:	call	io_delay
	inb	$kKbdCmd, %al
	cmpb	$kNoDevice, %al
	je	3f
	testb	$kKbdOutputFull, %al
	jz	2f
	call	io_delay
	inb	$kKbdData, %al
	jmp	4f
2:	testb	$kKbdInputFull, %al
	jz	5f			/* CF is clear after TEST */
4:	loop	1b
3:	stc
5:	ret

/* print: the zero-terminated text at DS:SI through the BIOS teletype.
 * Clobbers AX, BX, SI. */
print:
	lodsb
	testb	%al, %al
	jz	1f
	movb	$0x0E, %ah
	movw	$0x0007, %bx
	int	$0x10
	call	after_bios
	jmp	print
1:	ret

ret_to:	.word	0
saved_esp: .long 0
saved_ss: .word	0
msg_no_a20: .asciz "\r\nSievetron: the A20 line cannot be turned on, halted."

	/* The BIOS calls' stack has the last 1 KB to itself: the assembler
	 * fails here if code or data reach into it. */
	.org	kStackTop - 1024
	.org	2048
	.section .note.GNU-stack, "", @progbits
