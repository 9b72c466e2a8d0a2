/* The application's SBAT record: CSV lines in a section of their own,
 * which the distribution's shim reads before it starts a program.  Each
 * line names a component and its generation; the shim refuses a program
 * whose generation a revocation has passed, and, while Secure Boot is on,
 * one without the section at all.  The first line is the format's own.
 * The tester's generation goes up when a release is withdrawn for a flaw
 * in its Secure Boot start, and only then. */
	.section .sbat, "a"
	.ascii	"sbat,1,SBAT Version,sbat,1,SBAT.md\n"
	.ascii	"sievetron,1,Sievetron,sievetron,1.50,README.md\n"

	.section .note.GNU-stack, "", @progbits
