/* The multiboot (version 1) header and the entry a multiboot loader jumps to.
 *
 * The image is a flat binary, so the header carries the address fields
 * (flag bit 16): a loader copies the whole file to kMbLoadAddr, clears the
 * zero-initialised area up to the image's end and jumps to multiboot_entry
 * at its load address.  Those addresses are absolute, and the image may
 * carry no relocation but relative ones: the image builder (mkimage.py)
 * fills the fields left 0 here, and the stack address of the entry, from
 * the link layout and the file's size.
 *
 * multiboot_entry
 *   Entry:   32-bit protected mode from the loader: flat CS and data
 *            segments, paging off, interrupts off, A20 on (the loader's
 *            promise); EAX = the loader's magic, EBX = the physical address
 *            of its information; ESP, GDTR and IDTR undefined.  From the
 *            UEFI loader (EAX = kUefiMagic) ESP points at a stack of a few
 *            words, and the image may lie at any 4 KB boundary below 4 GB.
 *   Does:    takes a stack inside the image, copies the loader's
 *            information into the image (take_multiboot), masks the NMI as
 *            the real-mode setup does, and enters the image at startup_32
 *            like a boot from the floppy.  The image then moves itself to
 *            its low run address, and the copy travels with it.
 *   Never returns.
 */
#include "startup/layout.h"

	.equ	kMbMagic, 0x1BADB002
	/* Bit 1: memory sizes and map wanted; bit 16: the address fields. */
	.equ	kMbFlags, 0x00010002
	.equ	kCmosIndex, 0x70
	.equ	kNmiOff, 0x80

	.section .text.head.multiboot, "ax"
	.code32
	.globl	mb_header, multiboot_entry, mb_set_stack
	.hidden	mb_header, multiboot_entry, mb_set_stack

	.balign	4
mb_header:
	.long	kMbMagic
	.long	kMbFlags
	.long	-(kMbMagic + kMbFlags)
	.long	0			/* header_addr: where this header lands */
	.long	kMbLoadAddr		/* load_addr: the file's first byte */
	.long	0			/* load_end_addr: the end of the file */
	.long	0			/* bss_end_addr: the image's end */
	.long	0			/* entry_addr: multiboot_entry */

multiboot_entry:
	cli
	cld
	cmpl	$kUefiMagic, %eax
	je	1f
	/* The top of the image's own stack at the load address: the
	 * immediate is filled in by the image builder. */
mb_set_stack:
	movl	$0, %esp
	jmp	3f
	/* The UEFI loader leaves a stack in ESP and may have loaded the
	 * image elsewhere: the image's own stack is found from where this
	 * code runs. */
1:	call	2f
2:	popl	%esp
	addl	$(stack_top - 2b), %esp
3:	pushl	%ebx
	pushl	%eax
	call	take_multiboot
	addl	$8, %esp
	movb	$kNmiOff, %al
	outb	%al, $kCmosIndex
	jmp	startup_32

	.section .note.GNU-stack, "", @progbits
