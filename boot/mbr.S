/* Master boot record of the hard-disk image (USB stick) and of the CD
 * image written to a disk.
 *
 * Entry: real mode at 0000:7C00 (or 07C0:0000) from the BIOS, DL = the BIOS
 * drive number it booted.  Reads the 4 setup sectors to 9020:0000 and the
 * tester image to 1000:0000 from that drive, starting at the sector in
 * payload_lba (the build writes it: the sector after the boot partition's
 * first one), checks the sum of what it read, stops the floppy motors and
 * jumps to the setup at 9020:0000 with SS = 9000h and ESP = 3FF4h, as the
 * floppy boot sector does.
 *
 * Reads go by LBA (INT 13h extensions, AH=42h) when AH=41h reports them,
 * else by cylinder, head and sector with the geometry of AH=08h.  One
 * sector per call: every BIOS takes that, and no transfer can cross a 64 KB
 * boundary.  Each read is tried kTries times with a drive reset between;
 * then, or when the sum is wrong, a message stays on the screen and the
 * processor halts: nothing half-read is ever entered.
 *
 * The floppy motors go off because a BIOS that tried the floppy drive before
 * this disk leaves its motor to be stopped by its timer interrupt, which
 * never runs again once the setup turns interrupts off.
 *
 * Built a second time with SIEVETRON_CHS_ONLY, which skips the extension
 * check, so that the tests can run the cylinder-head-sector path too.
 */
	.code16
	.text
	.globl	_start

	.equ	kBootSeg, 0x07C0
	.equ	kInitSeg, 0x9000
	.equ	kSetupSeg, 0x9020
	.equ	kSysSeg, 0x1000
	.equ	kSetupSects, 4
	.equ	kStack, 0x3FF4		/* where the floppy boot sector leaves it */
	.equ	kTries, 4
	.equ	kFdcDor, 0x3F2

_start:
	cli
	ljmp	$kBootSeg, $go
go:	pushw	%cs
	popw	%ds
	pushw	$kInitSeg
	popw	%ss
	movl	$kStack, %esp		/* all of ESP: the image is handed it */
	sti
	cld
	movb	%dl, drive
	movw	$msg_loading, %si
	call	print

#ifndef SIEVETRON_CHS_ONLY
	movb	$0x41, %ah
	movw	$0x55AA, %bx
	call	int13
	jc	use_chs
	cmpw	$0xAA55, %bx
	jne	use_chs
	testb	$1, %cl			/* the packet calls AH=42h..44h, 47h, 48h */
	jz	use_chs
	movw	$read_lba, read_op
	jmp	load
#endif

	/* Geometry: CL bits 0-5 the last sector, DH the last head.  The last
	 * cylinder is the BIOS's to check: it fails a read beyond it. */
use_chs:
	movb	$0x08, %ah
	xorw	%di, %di		/* ES:DI = 0:0, as some BIOSes want */
	movw	%di, %es
	call	int13
	jc	disk_error
	xorl	%eax, %eax
	movb	%cl, %al
	andb	$0x3F, %al
	jz	disk_error		/* no sectors per track; AH = 0 */
	movl	%eax, spt
	movb	%dh, %al
	incw	%ax
	movl	%eax, heads

	/* DI keeps the sum of the words read. */
load:	xorw	%di, %di
	pushw	$kSetupSeg
	popw	%es
	movl	payload_lba, %eax
	movw	$kSetupSects, %cx
	call	read_run
	pushw	$kSysSeg
	popw	%es
	movw	image_sects, %cx
	call	read_run
	movw	$msg_damaged, %si
	cmpw	image_sum, %di
	jne	halt

	movw	$kFdcDor, %dx
	xorb	%al, %al
	outb	%al, %dx
	ljmp	$kSetupSeg, $0

/* read_run: reads CX (not 0) sectors from sector EAX on to ES:0 and on,
 * one at a time, adding their words to DI.  Out: EAX and ES past the run.
 * Clobbers BX, CX, DX. */
read_run:
1:	call	read_sector
	xorw	%bx, %bx
2:	addw	%es:(%bx), %di
	incw	%bx
	incw	%bx
	cmpw	$512, %bx
	jne	2b
	incl	%eax
	movw	%es, %dx
	addw	$32, %dx		/* one sector in paragraphs */
	movw	%dx, %es
	loop	1b
	ret

/* read_sector: reads sector EAX to ES:0 through read_op, kTries times at
 * most, resetting the drive after each failure.  Keeps all registers; does
 * not return when every try failed. */
read_sector:
	pushal
	movw	$kTries, %bp
1:	pushal
	call	*read_op		/* CF and AH as INT 13h returns them */
	movb	%ah, status
	popal
	jnc	2f
	decw	%bp
	jz	disk_error_status
	pushal
	movb	$0, %ah
	call	int13
	popal
	jmp	1b
2:	popal
	ret

#ifndef SIEVETRON_CHS_ONLY
/* read_lba: one extended read of sector EAX to ES:0.  The count is set
 * anew each time: a failed call may leave there how many sectors it read.
 * Out: CF and AH from the BIOS.  Clobbers DL, SI. */
read_lba:
	movb	$1, dap_count
	movl	%eax, dap_lba
	movw	%es, dap_seg
	movw	$dap, %si
	movb	$0x42, %ah
	jmp	int13
#endif

/* read_chs: reads sector EAX to ES:0 by cylinder, head and sector.  The
 * payload lies in the first 2 MB, far below cylinder 1024, where the
 * 10-bit cylinder number would wrap (the sum would catch that too).
 * Out: CF and AH.  Clobbers general registers. */
read_chs:
	xorl	%edx, %edx
	divl	spt			/* EAX track, EDX sector - 1 */
	incw	%dx
	movw	%dx, %cx
	xorw	%dx, %dx		/* EDX's top half is still 0 */
	divl	heads			/* EAX cylinder, EDX head */
	movb	%dl, %dh
	movb	%al, %ch
	shrw	$2, %ax			/* cylinder bits 8-9 to CL bits 6-7 */
	andb	$0xC0, %al
	orb	%al, %cl
	movw	$0x0201, %ax
	xorw	%bx, %bx
	/* fall through */

/* int13: INT 13h on the boot drive.  Out and clobbers as the call. */
int13:	movb	drive, %dl
	int	$0x13
	ret

/* disk_error: the read failed with status AH; disk_error_status: with the
 * status in `status`.  Shows the message and the status, then halts. */
disk_error:
	movb	%ah, status
disk_error_status:
	movw	$msg_error, %si
	call	print
	movb	status, %al
	aam	$16			/* AH high digit, AL low digit */
	xchgb	%al, %ah
	call	print_digit
	movb	%ah, %al
	call	print_digit
	movw	$msg_halted, %si
	/* fall through */

/* halt: shows the text at SI and stops the processor for good. */
halt:
	call	print
	cli
1:	hlt
	jmp	1b

/* print_digit: AL (0 to 15) as a hexadecimal digit.  Clobbers AL. */
print_digit:
	addb	$'0', %al
	cmpb	$'9', %al
	jbe	print_char
	addb	$('A' - '9' - 1), %al
	/* fall through */

/* print_char: AL through the BIOS teletype.  Keeps all registers. */
print_char:
	pushal
	movb	$0x0E, %ah
	movw	$0x0007, %bx
	int	$0x10
	popal
	ret

/* print: the zero-terminated text at DS:SI.  Keeps all registers but SI. */
print:
	pushw	%ax
1:	lodsb
	testb	%al, %al
	jz	2f
	call	print_char
	jmp	1b
2:	popw	%ax
	ret

#ifdef SIEVETRON_CHS_ONLY
read_op: .word	read_chs
#else
read_op: .word	read_chs		/* read_lba once AH=41h agrees */
dap:	.byte	16, 0			/* extended read packet: size, 0 */
dap_count: .word 1
	.word	0			/* to offset 0 */
dap_seg: .word	0			/* of this segment */
dap_lba: .long	0, 0			/* from this sector */
#endif
msg_loading: .asciz "\r\nLoading"
msg_error: .asciz "\r\nSievetron: disk read error "
msg_damaged: .ascii "\r\nSievetron: damaged image"	/* runs on into: */
msg_halted: .asciz ", halted."

	/* Working variables in the free memory just past this sector, below
	 * the image's place at 10000h; each is written before it is read. */
	.equ	drive, 0x200
	.equ	status, 0x201
	.equ	spt, 0x204		/* sectors per track */
	.equ	heads, 0x208

	.org	0x1B0			/* fails here if the code grew too long */
payload_lba:
	.long	0			/* the setup's first sector, by the build */
image_sects:
	.word	0			/* sectors of the tester image */
image_sum:
	.word	0			/* 16-bit sum of setup and image words */
	.org	0x1B8			/* disk signature, partition table: the build */
	.org	0x1FE
	.byte	0x55, 0xAA
	.section .note.GNU-stack, "", @progbits
