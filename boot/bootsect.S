/* Floppy boot sector.
 *
 * Entry: real mode at 0000:7C00 from the BIOS, interrupts on, booted from
 * drive 0.  Moves itself to 9000:0000, loads the 4 setup sectors to
 * 9000:0200 and the tester image to 1000:0000 (in whole track sides, up to a
 * 64 KB boundary past the image's end), stops the floppy motors and jumps to
 * the setup at 9020:0000.  Disk errors are retried for ever.
 */
	.code16
	.text
	.globl	_start

	.equ	kBootSeg, 0x07C0
	.equ	kInitSeg, 0x9000
	.equ	kSetupSeg, 0x9020
	.equ	kSysSeg, 0x1000
	.equ	kSetupSects, 4
	.equ	kStack, 0x3FF4		/* also where the disk table copy goes */
	.equ	kProbeBuf, 0x0A00	/* just past the setup */
	.equ	kFdcDor, 0x3F2

_start:
	movw	$kBootSeg, %ax
	movw	%ax, %ds
	movw	$kInitSeg, %ax
	movw	%ax, %es
	movw	$256, %cx
	xorw	%si, %si
	xorw	%di, %di
	cld
	rep movsw
	ljmp	$kInitSeg, $go

go:	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %ss
	movw	$kStack, %sp

	/* Copy the BIOS floppy parameter table (INT 1Eh vector) next to the
	 * stack, raise its sectors-per-track to 18 so that multi-sector reads
	 * are not cut short, and point the vector at the copy. */
	pushw	%ds
	xorw	%ax, %ax
	movw	%ax, %fs
	lds	%fs:0x78, %si
	movw	$kStack, %di
	movw	$6, %cx
	rep movsw
	popw	%ds
	movb	$18, kStack + 4
	movw	$kStack, %fs:0x78
	movw	%es, %fs:0x7A

	call	reset_drive

load_setup:
	xorw	%dx, %dx
	movw	$0x0002, %cx
	movw	$0x0200, %bx
	movw	$0x0200 + kSetupSects, %ax
	int	$0x13
	jnc	setup_loaded
	call	print_nl
	call	print_hex_ax
	call	reset_drive
	jmp	load_setup

	/* Sectors per track: 18 if sector 18 reads, else 15 if sector 15
	 * reads, else 9. */
setup_loaded:
	movw	$18, sectors
	movw	$18, %cx
	call	probe_sector
	jnc	got_sectors
	movw	$15, sectors
	movw	$15, %cx
	call	probe_sector
	jnc	got_sectors
	movw	$9, sectors

got_sectors:
	movb	$0x03, %ah
	xorb	%bh, %bh
	int	$0x10
	movw	$9, %cx
	movw	$0x0007, %bx
	movw	$msg, %bp
	movw	$0x1301, %ax
	int	$0x10

	movw	$kSysSeg, %ax
	movw	%ax, %es
	call	read_it

	movw	$kFdcDor, %dx
	xorb	%al, %al
	outb	%al, %dx

	call	print_nl
	ljmp	$kSetupSeg, $0

/* probe_sector: reads sector CL of cylinder 0, head 0 to 9000:0A00.
 * Carry set on failure.  Clobbers AX, BX, DX. */
probe_sector:
	xorw	%dx, %dx
	movw	$kProbeBuf, %bx
	movw	$0x0201, %ax
	int	$0x13
	ret

/* read_it: reads the image to ES:0 (ES on a 64 KB boundary) until ES has
 * passed the image's size in paragraphs.  Clobbers AX, BX, CX, DX. */
read_it:
	movw	%es, %ax
	testw	$0x0FFF, %ax
die:	jne	die
	xorw	%bx, %bx
rp_read:
	movw	%es, %ax
	subw	$kSysSeg, %ax
	cmpw	syssize, %ax
	jbe	ok1_read
	ret
ok1_read:
	movw	sectors, %ax
	subw	sread, %ax
	movw	%ax, %cx
	shlw	$9, %cx
	addw	%bx, %cx
	jnc	ok2_read
	je	ok2_read
	/* The read would run past the 64 KB block: end it on the boundary. */
	xorw	%ax, %ax
	subw	%bx, %ax
	shrw	$9, %ax
ok2_read:
	call	read_track
	movw	%ax, %cx
	addw	sread, %ax
	cmpw	sectors, %ax
	jne	ok3_read
	movw	$1, %ax
	subw	head, %ax
	jne	ok4_read
	incw	track
ok4_read:
	movw	%ax, head
	xorw	%ax, %ax
ok3_read:
	movw	%ax, sread
	shlw	$9, %cx
	addw	%cx, %bx
	jnc	rp_read
	movw	%es, %ax
	addw	$0x1000, %ax
	movw	%ax, %es
	xorw	%bx, %bx
	jmp	rp_read

/* read_track: reads AL sectors of the current track side, starting after
 * the sectors done, to ES:BX.  Retries for ever, with a dot before each try
 * and a register dump after each failure.  Keeps all registers. */
read_track:
	pusha
	pusha
	movw	$0x0E2E, %ax
	movw	$0x0007, %bx
	int	$0x10
	popa
	movw	track, %dx
	movw	sread, %cx
	incw	%cx
	movb	%dl, %ch
	movw	head, %dx
	movb	%dl, %dh
	xorb	%dl, %dl
	movb	$0x02, %ah
	pusha				/* what was passed, for the dump */
	int	$0x13
	jc	bad_rt
	addw	$16, %sp
	popa
	ret
bad_rt:
	pushw	%ax			/* the returned status */
	call	print_nl
	movw	%sp, %bp
	movw	(%bp), %ax
	call	print_hex_ax
	movw	$0x4158, %cx		/* 'A','X' */
	movw	16(%bp), %ax		/* pusha order: DI SI BP SP BX DX CX AX */
	call	print_reg
	movw	$0x4258, %cx
	movw	10(%bp), %ax
	call	print_reg
	movw	$0x4358, %cx
	movw	14(%bp), %ax
	call	print_reg
	movw	$0x4458, %cx
	movw	12(%bp), %ax
	call	print_reg
	addw	$18, %sp
	call	reset_drive
	popa
	jmp	read_track

/* print_reg: CR LF, the letters in CH and CL, a colon, then AX in hex. */
print_reg:
	pushw	%ax
	call	print_nl
	movb	%ch, %al
	call	print_char
	movb	%cl, %al
	call	print_char
	movb	$':', %al
	call	print_char
	popw	%ax
	/* fall through */

/* print_hex_ax: AX as four upper-case hexadecimal digits. */
print_hex_ax:
	pusha
	movw	%ax, %dx
	movw	$4, %cx
1:	rolw	$4, %dx
	movb	%dl, %al
	andb	$0x0F, %al
	addb	$'0', %al
	cmpb	$'9', %al
	jbe	2f
	addb	$('A' - '9' - 1), %al
2:	call	print_char
	loop	1b
	popa
	ret

print_nl:
	pushw	%ax
	movb	$13, %al
	call	print_char
	movb	$10, %al
	call	print_char
	popw	%ax
	ret

print_char:
	pusha
	movb	$0x0E, %ah
	movw	$0x0007, %bx
	int	$0x10
	popa
	ret

reset_drive:
	pusha
	xorw	%ax, %ax
	xorw	%dx, %dx
	int	$0x13
	popa
	ret

sread:	.word	1 + kSetupSects
head:	.word	0
track:	.word	0
sectors: .word	0

msg:	.ascii	"\r\nLoading"

	.org	0x1F0			/* fails here if the code grew too long */
	.byte	0
	.org	0x1F1
setup_sects:
	.byte	kSetupSects
	.org	0x1F4
syssize:
	.word	0			/* image paragraphs, written by the build */
	.org	0x1FE
	.byte	0x55, 0xAA
	.section .note.GNU-stack, "", @progbits
