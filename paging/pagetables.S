/* The PAE page tables, prebuilt in the image's initialised data.
 *
 * pd0..pd3 map virtual 0 to 4 GB one-to-one with 2 MB pages (entry =
 * physical address + 0xE3: present, writable, accessed, dirty, large).
 * pd2 and pd3 are rewritten by map_page for the 2 GB slice in use.  pdp holds
 * the run-time addresses of the four directories with the present bit; each
 * is a stored absolute address, kept right by the relocation on every move. */

	.section .data.pagetables, "aw"
	.globl	pd0, pd1, pd2, pd3, pdp

	.macro	identity_dir first_mb
	.balign	4096
	.set	k, 0
	.rept	512
	.long	((\first_mb << 20) + (k << 21) + 0xE3), 0
	.set	k, k + 1
	.endr
	.endm

pd0:	identity_dir 0
pd1:	identity_dir 1024
pd2:	identity_dir 2048
pd3:	identity_dir 3072

	.balign	4096
pdp:
	.long	pd0 + 1, 0
	.long	pd1 + 1, 0
	.long	pd2 + 1, 0
	.long	pd3 + 1, 0
	.fill	1024 - 8, 4, 0
	.section .note.GNU-stack, "", @progbits
