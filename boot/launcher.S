/* DOS launcher: starts the tester from a DOS prompt, with no reboot.
 *
 * The DOS program's load module is laid out like a .COM program: with CS at
 * the program segment prefix this code runs at CS:0100, and the floppy's
 * boot sector, setup and tester image follow it at CS:03F0, CS:05F0 and
 * CS:0DF0, exactly as they lie on the disk.  The setup was built to run at
 * 9020:0000; the launcher rewrites its far jump and its GDT base for the
 * address DOS chose, and jumps into it.
 *
 * Entry: real mode (or virtual-8086 mode under a memory manager), CS = DS =
 * ES = the program segment prefix, SS:SP from the DOS header.  Only the
 * processor check uses that stack, two words deep.
 * Exit on refusal: a message through INT 21h AH=09h, then INT 21h AX=4C01h.
 * Exit on success: far jump to the setup's first byte, interrupts off, DS =
 * ES = the setup's segment, FS = GS = 0, SS:ESP = 0000:000003FC.  No return.
 * Uses only INT 21h functions 09h and 4Ch.
 */
	.code16
	.text
	.globl	_start

	.equ	kBootOff, 0x03F0	/* boot sector, from the program segment */
	.equ	kBootParas, 0x3F
	.equ	kSetupParas, 0x20	/* setup segment = boot sector's + 512 bytes */
	.equ	kSetupSectsAt, 0x1F1	/* in the boot sector */
	.equ	kJumpAt, 0x37		/* in the setup: 66 EA, then a 32-bit offset */
	.equ	kJumpOffsetAt, 0x39
	.equ	kLgdtAt, 0x0C		/* in the setup: 0F 01 16, then a 16-bit offset */
	.equ	kLgdtOperandAt, 0x0F
	.equ	kSetupBytes, 2048
	.equ	kPseudoDescBytes, 6
	.equ	kGdtOffsetMask, 0x1FF	/* the GDT lies in the setup's first 512 bytes */
	.equ	kFlagsHigh, 0xF000	/* FLAGS bits 12-15: IOPL, NT, reserved */
	.equ	kMswPE, 1
	.equ	kDosPrint, 0x09
	.equ	kDosExitCode1, 0x4C01

_start:
	pushw	%cs
	popw	%ds
	pushw	%cs
	popw	%es

	/* An 8086 keeps FLAGS bits 12-15 set whatever is loaded; a 286 in real
	 * mode keeps them clear.  Only a 386 or later moves them both ways.
	 * Loading FLAGS with 0 also clears IF, so the caller's flags are put
	 * back before anything else happens.  Until the answer is in, only
	 * 8086 instructions: short conditional jumps, no 0F opcodes. */
	pushf
	xorw	%ax, %ax
	pushw	%ax
	popf
	pushf
	popw	%ax
	andw	$kFlagsHigh, %ax
	cmpw	$kFlagsHigh, %ax
	je	no_386
	movw	$kFlagsHigh, %ax
	pushw	%ax
	popf
	pushf
	popw	%ax
	testw	$kFlagsHigh, %ax
	jnz	is_386
no_386:
	popf
	movw	$msg_cpu, %dx
	jmp	refuse
is_386:
	popf

	/* A memory manager runs DOS in virtual-8086 mode; SMSW is not
	 * privileged there and shows PE set.  The setup could not switch modes
	 * from under it. */
	smsw	%ax
	testw	$kMswPE, %ax
	jnz	in_protected_mode

	/* Where DOS put the pieces: boot sector B = CS + 3Fh, setup B + 20h,
	 * image at B x 16 + (setup sectors + 1) x 512. */
	movw	%cs, %ax
	addw	$kBootParas, %ax
	movzwl	%ax, %eax
	shll	$4, %eax
	movzbl	kBootOff + kSetupSectsAt, %ecx
	incl	%ecx
	shll	$9, %ecx
	addl	%ecx, %eax
	movl	%eax, image_addr

	movw	%cs, %ax
	addw	$(kBootParas + kSetupParas), %ax
	movw	%ax, setup_jump + 2
	movw	%ax, %es

	/* The setup's 32-bit far jump goes to the image where it lies now. */
	cmpw	$0xEA66, %es:kJumpAt
	jne	no_jump
	movl	image_addr, %eax
	movl	%eax, %es:kJumpOffsetAt

	/* The GDT load; its operand must name a pseudo-descriptor inside the
	 * setup, or the write below would land in memory we do not know. */
	cmpw	$0x010F, %es:kLgdtAt
	jne	no_lgdt
	cmpb	$0x16, %es:kLgdtAt + 2
	jne	no_lgdt
	movw	%es:kLgdtOperandAt, %bx
	cmpw	$(kSetupBytes - kPseudoDescBytes), %bx
	ja	no_lgdt

	/* GDT base = the setup's linear address + the GDT's offset in it. */
	movl	%es:2(%bx), %eax
	andl	$kGdtOffsetMask, %eax
	movzwl	setup_jump + 2, %edx
	shll	$4, %edx
	addl	%edx, %eax
	movl	%eax, %es:2(%bx)

	/* No way back to DOS from here.  The upper half of ESP is cleared
	 * before SS:SP is loaded, as the setup and the image's entry use ESP. */
	movw	%es, %ax
	movw	%ax, %ds
	xorw	%ax, %ax
	movw	%ax, %fs
	movw	%ax, %gs
	cli
	xorl	%esp, %esp
	lss	%cs:setup_stack, %sp
	ljmp	*%cs:setup_jump

in_protected_mode:
	movw	$msg_pm, %dx
	jmp	refuse
no_jump:
	movw	$msg_jump, %dx
	jmp	refuse
no_lgdt:
	movw	$msg_lgdt, %dx
	/* fall through */

/* refuse: prints the '$'-terminated text at DS:DX and ends the program
 * with exit code 1. */
refuse:
	movb	$kDosPrint, %ah
	int	$0x21
	movw	$kDosExitCode1, %ax
	int	$0x21

setup_jump:
	.word	0, 0			/* offset 0, the setup's segment */
image_addr:
	.long	0			/* linear address of the tester image */
setup_stack:
	.word	0x03FC, 0x0000		/* SP, SS */

msg_cpu:
	.ascii	"Sorry, you need at least a 386 CPU to use Sievetron+.\r\n$"
msg_pm:
	.ascii	"You cannot run Sievetron+ if the system already is in protected mode.\r\n$"
msg_jump:
	.ascii	"jmp far dword not found at setup offset 37h,\r\n"
	.ascii	"(file offset 237h is not 66h, 0eah)\r\n"
	.ascii	"please adjust and recompile sievetrl...\r\n$"
msg_lgdt:
	.ascii	"lgdt [...] not found at setup offset 0ch,\r\n"
	.ascii	"(file offset 20ch is not 0fh, 01h, 16h)\r\n"
	.ascii	"please adjust and recompile sievetrl...\r\n$"

	/* The boot sector follows at CS:03F0; the assembler fails here if the
	 * launcher outgrew its 752 bytes. */
	.org	0x2F0, 0
	.section .note.GNU-stack, "", @progbits
