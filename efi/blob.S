/* The tester image, as a multiboot loader gets it (build/sievetron.bin),
 * carried inside the UEFI application. */
	.section .rodata.tester, "a"
	.balign	16
	.globl	tester_image, tester_image_end
	.hidden	tester_image, tester_image_end
tester_image:
	.incbin	SIEVETRON_IMAGE_BIN
tester_image_end:

	.section .note.GNU-stack, "", @progbits
