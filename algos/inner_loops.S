/* The per-word inner loops of the memory tests.
 *
 * While a loop reads, compares or writes a word, EDI holds that word's
 * address (ESI in the block move test's loops): a parity error arrives as an
 * NMI, and its handler reports the interrupted EDI (ESI) as the failing
 * address.  The rest of each loop's state (pattern, complement, limit) lives
 * in registers too, so a word costs one read, one compare and one write.
 *
 * All routines are cdecl leaf routines for 32-bit code: arguments on the
 * stack, the result in EAX, EBX ESI EDI EBP kept, EAX ECX EDX clobbered,
 * direction flag clear on entry and on return.  Addresses are word aligned
 * and limits are exclusive unless a routine says otherwise.  A mismatch calls
 * the error reporter (error or ad_err2; pair_mismatch in the block move
 * test's pair check) out of line, with the stack 16-byte aligned as the
 * caller's was, and the loop then goes on with the next word.
 *
 * A limit is 0 when the range reaches the top of the 32-bit view (4 GB, or
 * the top of the 2 to 4 GB view of a slice above 4 GB): the loops count the
 * words of lim - a, taken modulo 2^32, and never compare an address with a
 * limit. */
/* The arguments of a routine that saved the four kept registers. */
#define A1 20(%esp)
#define A2 24(%esp)
#define A3 28(%esp)
#define A4 32(%esp)
#define A5 36(%esp)

	.text

/* The mismatch stubs gather in subsection 1, after all the loops. */
	.subsection 1
inner_loop_reports:
	.subsection 0

	.macro save_regs
	push %ebp
	push %ebx
	push %esi
	push %edi
	.endm

	.macro restore_regs
	pop %edi
	pop %esi
	pop %ebx
	pop %ebp
	.endm

/* After a compare: when it found a difference, calls fn(a1, a2, a3) (or
 * fn(a1, a2) when a3 is blank) from a stub at the end of the section, keeping
 * ECX and EDX, and comes back.  With the four kept registers saved, the two
 * pushes and the padding leave ESP a multiple of 16 at the call. */
	.macro on_mismatch fn, a1, a2, a3
	jne 7f
8:
	.subsection 1
7:	push %ecx
	push %edx
	.ifb \a3
	sub $12, %esp
	.else
	sub $8, %esp
	push \a3
	.endif
	push \a2
	push \a1
	call \fn
	add $20, %esp
	pop %edx
	pop %ecx
	jmp 8b
	.subsection 0
	.endm

/* Runs `step` on every word from EDI up to ESI (exclusive); each step moves
 * EDI on by one word and keeps ECX, ESI.  The odd words first, then four
 * steps per turn.  The walk counts words, ESI turning into the count of
 * turns: a limit of 0 stands for the top of the address space. */
	.macro up_words step
	mov %esi, %ecx
	sub %edi, %ecx
	shr $2, %ecx
	mov %ecx, %esi
	shr $2, %esi
	and $3, %ecx
	jz 2f
1:	\step
	dec %ecx
	jnz 1b
2:	test %esi, %esi
	jz 9f
	.p2align 4
3:	\step
	\step
	\step
	\step
	dec %esi
	jnz 3b
9:
	.endm

/* Runs `step` on every word from EDI down to ESI, both included; each step
 * moves EDI down by one word and keeps ECX, ESI.  The walk counts words
 * rather than comparing addresses: the bottom word can be at address 0, and
 * the address below it does not exist. */
	.macro down_words step
	mov %edi, %ecx
	sub %esi, %ecx
	shr $2, %ecx
	inc %ecx
	mov %ecx, %esi
	shr $2, %esi
	and $3, %ecx
	jz 2f
1:	\step
	dec %ecx
	jnz 1b
2:	test %esi, %esi
	jz 9f
	.p2align 4
3:	\step
	\step
	\step
	\step
	dec %esi
	jnz 3b
9:
	.endm

/* fill_words(a, lim, pattern): stores pattern into every word of [a, lim).
 * rep stosl walks EDI over the words itself. */
	.globl fill_words
fill_words:
	push %edi
	mov 8(%esp), %edi
	mov 12(%esp), %ecx
	sub %edi, %ecx
	shr $2, %ecx
	mov 16(%esp), %eax
	cld
	rep stosl
	pop %edi
	ret

/* check_words(a, lim, pattern): reads every word of [a, lim) and reports
 * each that differs from pattern through error(addr, pattern, read).
 * In the loop: EDI address, ESI limit, EBX pattern, EAX the word read. */
	.macro check_step
	mov (%edi), %eax
	cmp %ebx, %eax
	on_mismatch error, %edi, %ebx, %eax
	add $4, %edi
	.endm
	.globl check_words
check_words:
	save_regs
	mov A1, %edi
	mov A2, %esi
	mov A3, %ebx
	up_words check_step
	restore_regs
	ret

/* invert_up(a, lim, good, next): upwards over [a, lim), each word must hold
 * good (else error(addr, good, read)) and then gets next.
 * In the loop: EDI address, ESI limit, EBX good, EBP next, EAX read. */
	.macro invert_up_step
	mov (%edi), %eax
	cmp %ebx, %eax
	on_mismatch error, %edi, %ebx, %eax
	mov %ebp, (%edi)
	add $4, %edi
	.endm
	.globl invert_up
invert_up:
	save_regs
	mov A1, %edi
	mov A2, %esi
	mov A3, %ebx
	mov A4, %ebp
	up_words invert_up_step
	restore_regs
	ret

/* invert_down(lo, hi, good, next): the same downwards from the word at hi to
 * the word at lo, both included.
 * In the loop: EDI address, ESI and ECX word counts, EBX good, EBP next. */
	.macro invert_down_step
	mov (%edi), %eax
	cmp %ebx, %eax
	on_mismatch error, %edi, %ebx, %eax
	mov %ebp, (%edi)
	sub $4, %edi
	.endm
	.globl invert_down
invert_down:
	save_regs
	mov A1, %esi
	mov A2, %edi
	mov A3, %ebx
	mov A4, %ebp
	down_words invert_down_step
	restore_regs
	ret

/* rotate_fill(a, lim, val) -> the value for the word at lim: stores val into
 * the word at a, val rotated left by one into the next, and so on.
 * In the loop: EDI address, ESI limit, EBX the value. */
	.macro rotate_fill_step
	mov %ebx, (%edi)
	rol $1, %ebx
	add $4, %edi
	.endm
	.globl rotate_fill
rotate_fill:
	save_regs
	mov A1, %edi
	mov A2, %esi
	mov A3, %ebx
	up_words rotate_fill_step
	mov %ebx, %eax
	restore_regs
	ret

/* rotate_up(a, lim, val) -> the value for the word at lim: the rotating
 * pattern upwards, each word read against its value (else error(addr,
 * value, read)) and then given the value's complement.
 * In the loop: EDI address, ESI limit, EBX value, EBP its complement. */
	.macro rotate_up_step
	mov (%edi), %eax
	cmp %ebx, %eax
	on_mismatch error, %edi, %ebx, %eax
	mov %ebp, (%edi)
	rol $1, %ebx
	rol $1, %ebp
	add $4, %edi
	.endm
	.globl rotate_up
rotate_up:
	save_regs
	mov A1, %edi
	mov A2, %esi
	mov A3, %ebx
	mov %ebx, %ebp
	not %ebp
	up_words rotate_up_step
	mov %ebx, %eax
	restore_regs
	ret

/* rotate_down(lo, hi, q) -> q for the word below lo: from the word at hi
 * down to the word at lo, each word must hold ~q (else error(addr, ~q,
 * read)) and then gets q; q rotates right by one from word to word.
 * In the loop: EDI address, ESI and ECX word counts, EBX q, EBP ~q. */
	.macro rotate_down_step
	mov (%edi), %eax
	cmp %ebp, %eax
	on_mismatch error, %edi, %ebp, %eax
	mov %ebx, (%edi)
	ror $1, %ebx
	ror $1, %ebp
	sub $4, %edi
	.endm
	.globl rotate_down
rotate_down:
	save_regs
	mov A1, %esi
	mov A2, %edi
	mov A3, %ebx
	mov %ebx, %ebp
	not %ebp
	down_words rotate_down_step
	mov %ebx, %eax
	restore_regs
	ret

/* The next value of the random number generator into EDX: two 16-bit
 * multiply-with-carry halves, EBX the high one (multiplier 18000), EBP the
 * low one (30903).  Clobbers EAX. */
	.macro rand_next
	movzwl %bx, %eax
	imul $18000, %eax, %eax
	shr $16, %ebx
	add %eax, %ebx
	movzwl %bp, %eax
	imul $30903, %eax, %eax
	shr $16, %ebp
	add %eax, %ebp
	mov %ebx, %edx
	shl $16, %edx
	movzwl %bp, %eax
	add %eax, %edx
	.endm

/* random_fill(a, lim, state): stores the generator's next value into each
 * word of [a, lim); state points at {high, low} and is left stepped.
 * In the loop: EDI address, ESI limit, EBX EBP the generator, EDX value. */
	.macro random_fill_step
	rand_next
	mov %edx, (%edi)
	add $4, %edi
	.endm
	.globl random_fill
random_fill:
	save_regs
	mov A1, %edi
	mov A2, %esi
	mov A3, %eax
	mov (%eax), %ebx
	mov 4(%eax), %ebp
	up_words random_fill_step
	mov A3, %eax
	mov %ebx, (%eax)
	mov %ebp, 4(%eax)
	restore_regs
	ret

/* random_check(a, lim, state, flip): each word of [a, lim) must hold the
 * generator's next value xor flip (else error(addr, expected, read)) and
 * then gets the complement of what it had to hold.  flip stays on the
 * stack: the generator takes every free register.
 * In the loop: EDI address, ESI limit, EBX EBP the generator, EDX expected. */
	.macro random_check_step
	rand_next
	xor A4, %edx
	mov (%edi), %eax
	cmp %edx, %eax
	on_mismatch error, %edi, %edx, %eax
	not %edx
	mov %edx, (%edi)
	add $4, %edi
	.endm
	.globl random_check
random_check:
	save_regs
	mov A1, %edi
	mov A2, %esi
	mov A3, %eax
	mov (%eax), %ebx
	mov 4(%eax), %ebp
	up_words random_check_step
	mov A3, %eax
	mov %ebx, (%eax)
	mov %ebp, 4(%eax)
	restore_regs
	ret

/* own_address_fill(a, lim): every word of [a, lim) gets its own address.
 * In the loop: EDI address, ESI limit. */
	.macro own_fill_step
	mov %edi, (%edi)
	add $4, %edi
	.endm
	.globl own_address_fill
own_address_fill:
	save_regs
	mov A1, %edi
	mov A2, %esi
	up_words own_fill_step
	restore_regs
	ret

/* own_address_check(a, lim): every word of [a, lim) must hold its own
 * address, else ad_err2(addr, read).
 * In the loop: EDI address, ESI limit, EAX read. */
	.macro own_check_step
	mov (%edi), %eax
	cmp %edi, %eax
	on_mismatch ad_err2, %edi, %eax
	add $4, %edi
	.endm
	.globl own_address_check
own_address_check:
	save_regs
	mov A1, %edi
	mov A2, %esi
	up_words own_check_step
	restore_regs
	ret

/* stride_fill(pos, lim, value) -> the first position at or above lim:
 * stores value at pos and every 80 bytes after it below lim.  pos lies in
 * the chunk that ends at lim or at most 76 bytes past it, so the bytes from
 * pos to lim, taken modulo 2^32, read as a signed number, are what is left;
 * none when it is 0 or less.  The position returned for a chunk at the top
 * of the address space wraps; no chunk follows there.
 * EDI position, ECX bytes left, EAX value. */
	.globl stride_fill
stride_fill:
	push %edi
	mov 8(%esp), %edi
	mov 12(%esp), %ecx
	mov 16(%esp), %eax
	sub %edi, %ecx
	test %ecx, %ecx
	jle 9f
1:	mov %eax, (%edi)
	add $80, %edi
	sub $80, %ecx
	jg 1b
9:	mov %edi, %eax
	pop %edi
	ret

/* stride_check(pos, lim, value) -> the first position at or above lim: the
 * same positions must hold value, else error(addr, value, read).
 * EDI position, ESI bytes left (as in stride_fill), EBX value, EAX read. */
	.globl stride_check
stride_check:
	save_regs
	mov A1, %edi
	mov A2, %esi
	mov A3, %ebx
	sub %edi, %esi
	test %esi, %esi
	jle 9f
1:	mov (%edi), %eax
	cmp %ebx, %eax
	on_mismatch error, %edi, %ebx, %eax
	add $80, %edi
	sub $80, %esi
	jg 1b
9:	mov %edi, %eax
	restore_regs
	ret

/* others_fill(a, lim, k, offset, value) -> k for the word at lim: stores
 * value into every word of [a, lim) except those whose number in their
 * group of 20 equals offset; k is that number for the word at a.  Whole
 * groups run from a skipped word, whose address EBP holds: each of the 19
 * stores goes to an offset from EBP, and EDI is set to that word's address
 * just before it, so EDI names the word of every store as in the other
 * loops.  EDI is loaded from EBP rather than stepped, so the stores do not
 * wait on one another.
 * EDI address, ESI bytes left, ECX k, EBX offset, EAX value, EBP the group. */
	.macro next_k
	inc %ecx
	cmp $20, %ecx
	jne 5f
	xor %ecx, %ecx
5:
	.endm
	.globl others_fill
others_fill:
	save_regs
	mov A1, %edi
	mov A2, %esi
	sub %edi, %esi
	mov A3, %ecx
	mov A4, %ebx
	mov A5, %eax
1:	test %esi, %esi                 /* up to the first skipped word */
	jz 9f
	cmp %ebx, %ecx
	je 2f
	mov %eax, (%edi)
	add $4, %edi
	sub $4, %esi
	next_k
	jmp 1b
2:	cmp $80, %esi                   /* whole groups from a skipped word */
	jb 3f
	mov %edi, %ebp
	.set off, 4
	.rept 19
	lea off(%ebp), %edi
	mov %eax, off(%ebp)
	.set off, off + 4
	.endr
	lea 80(%ebp), %edi
	sub $80, %esi
	jmp 2b
3:	test %esi, %esi                 /* the rest of the last group */
	jz 9f
	cmp %ebx, %ecx
	je 4f
	mov %eax, (%edi)
4:	add $4, %edi
	sub $4, %esi
	next_k
	jmp 3b
9:	mov %ecx, %eax
	restore_regs
	ret

/* block_fill(a, lim): the block move test's pattern, block by block of 16
 * words V V V V ~V ~V V V V V ~V ~V V V ~V ~V, V running 1, 2, 4, ...
 * 0x80000000, 0, 1 (a left rotation through the carry flag, which nothing
 * else in the block loop changes); the words after the last whole block get
 * the start of the next block.  ESI names the word of every store, as the
 * parity handler reports ESI while the block move test runs: whole blocks
 * are stored at offsets from ECX, with ESI loaded from ECX just before each
 * store, so the stores do not wait on one another.
 * ESI address (the block move test's address register), EBP words after
 * the last whole block, EBX blocks left or word number, EAX V, EDX ~V, ECX
 * the block, EDI the mask of the ~V words. */
	.globl block_fill
block_fill:
	save_regs
	mov A1, %esi
	mov A2, %ebp
	sub %esi, %ebp
	mov %ebp, %ebx
	shr $6, %ebx
	shr $2, %ebp
	and $15, %ebp
	mov $1, %eax
	test %ebx, %ebx                 /* clears the carry */
	jz 3f
	mov %esi, %ecx
1:	mov %eax, %edx
	not %edx
	.set off, 0
	.irp r, eax, eax, eax, eax, edx, edx, eax, eax, eax, eax, edx, edx, eax, eax, edx, edx
	lea off(%ecx), %esi
	mov %\r, off(%ecx)
	.set off, off + 4
	.endr
	lea 64(%ecx), %ecx
	rcl $1, %eax
	dec %ebx                        /* keeps the carry */
	jnz 1b
	mov %ecx, %esi
3:	call block_tail
9:	restore_regs
	ret

/* block_tail: the block move test's fill pattern for the words after the
 * last whole 64-byte block, shared by the word and the wide fill: they get
 * the start of the next block.  A block holds V in twelve words and ~V in
 * four, the words whose bits are set in 0xCC30.  EAX V, ESI the first
 * word, EBP the words; clobbers EBX EDX EDI EBP and ESI, which names each
 * word as it is stored. */
	.globl block_tail
block_tail:
	mov %eax, %edx
	not %edx
	mov $0xCC30, %edi               /* the words of a block that get ~V */
	xor %ebx, %ebx
1:	test %ebp, %ebp
	jz 9f
	bt %ebx, %edi
	jc 2f
	mov %eax, (%esi)
	jmp 3f
2:	mov %edx, (%esi)
3:	add $4, %esi
	inc %ebx
	dec %ebp
	jmp 1b
9:	ret

/* copy_words(dst, src, n): copies n words upwards with rep movsl, ESI the
 * source and EDI the destination word as it goes. */
	.globl copy_words
copy_words:
	push %edi
	push %esi
	mov 12(%esp), %edi
	mov 16(%esp), %esi
	mov 20(%esp), %ecx
	cld
	rep movsl
	pop %esi
	pop %edi
	ret

/* pair_check(a, lim): every pair of words from a, as many as fit below lim,
 * must hold two equal words, else pair_mismatch(pair address, first,
 * second), which only notes the pair: moved data is found wrong where the
 * moves carried it, not where it went wrong, so the block move test looks
 * for the failing word before it reports anything.
 * ESI address of the word being read, ECX pairs left, EAX first, EDX
 * second, EBX the pair's address for a report. */
	.globl pair_check
pair_check:
	save_regs
	mov A1, %esi
	mov A2, %ecx
	sub %esi, %ecx
	shr $3, %ecx
	jz 9f
1:	mov (%esi), %eax
	add $4, %esi
	mov (%esi), %edx
	lea -4(%esi), %ebx
	cmp %eax, %edx
	on_mismatch pair_mismatch, %ebx, %eax, %edx
	add $4, %esi
	dec %ecx
	jnz 1b
9:	restore_regs
	ret

/* move_recheck(a, lim, pattern) -> the number of words that failed: stores
 * pattern into every word of [a, lim), then reads them all back and reports
 * each that differs through error(addr, pattern, read), at its own address.
 * The whole range is written before the first word is read back, so a weak
 * cell has the time of a whole sweep to lose its value.  ESI is the address,
 * as in the block move test's other loops, where a parity error looks for it.
 * ESI address, EBP words, ECX words left, EBX pattern, EAX read, EDX 1 for a
 * failed word, EDI failed words. */
	.globl move_recheck
move_recheck:
	save_regs
	mov A1, %esi
	mov A2, %ebp
	sub %esi, %ebp
	shr $2, %ebp
	mov A3, %ebx
	mov %ebp, %ecx
	test %ecx, %ecx
	jz 2f
1:	mov %ebx, (%esi)
	add $4, %esi
	dec %ecx
	jnz 1b
2:	mov A1, %esi
	xor %edi, %edi
	xor %edx, %edx
	mov %ebp, %ecx
	test %ecx, %ecx
	jz 4f
3:	mov (%esi), %eax
	cmp %ebx, %eax
	setne %dl
	on_mismatch error, %esi, %ebx, %eax
	add %edx, %edi
	add $4, %esi
	dec %ecx
	jnz 3b
4:	mov %edi, %eax
	restore_regs
	ret

	.section .note.GNU-stack, "", @progbits
