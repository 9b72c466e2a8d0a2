/* One base relocation block with nothing to relocate: the firmware loads an
 * image without a relocation directory only at its link address. */
	.section .reloc, "a"
	.long	0				/* page RVA */
	.long	12				/* block size: header and two entries */
	.word	0				/* type 0: padding */
	.word	0

	.section .note.GNU-stack, "", @progbits
