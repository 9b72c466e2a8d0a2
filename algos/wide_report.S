/* The report of a failing block, shared by every wide loop: each failing
 * word (or pair) of the block goes to the word loops' reporter, from the
 * values the wide read got. */
#include "algos/wide_frame.h"

	.text
/* wide_report: called from a routine's frame (ESP its aligned frame) with
 * the block's 16 reads at F_READ and, for kReportUp and kReportDown, the 16
 * words they had to hold at F_EXP.  EDX is the block's lowest address, EAX
 * the mode (algos/wide_layout.h): kReportUp error(addr, expected, read)
 * upwards, kReportDown the same downwards, kReportOwnAddress ad_err2(addr,
 * read) upwards (a word must hold its address), kReportPairs
 * pair_mismatch(pair, first, second) for each unequal pair.  Keeps every
 * general and SSE register.  While it reports, EDI and ESI hold the word
 * (the pair) reported, as in the word loops: a parity error's NMI that
 * comes late, during a report, names that word, not a counter. */
#define R 16    /* the frame lies 16 bytes up: the return address and 12 */
	.globl wide_report
wide_report:
	sub $12, %esp
	mov %eax, F_GPR+R(%esp)
	mov %ecx, F_GPR+R+4(%esp)
	mov %edx, F_GPR+R+8(%esp)
	mov %ebx, F_GPR+R+12(%esp)
	mov %esi, F_GPR+R+16(%esp)
	mov %edi, F_GPR+R+20(%esp)
	mov %ebp, F_GPR+R+24(%esp)
	.irp n, 0, 1, 2, 3, 4, 5, 6, 7
	movdqa %xmm\n, F_XMM+R+16*\n(%esp)
	.endr
	mov %eax, %ebp                  /* the mode */
	cmp $kReportPairs, %ebp
	je 5f
	xor %ebx, %ebx                  /* word number */
	cmp $kReportDown, %ebp
	jne 1f
	mov $15, %ebx
1:	mov F_GPR+R+8(%esp), %edi       /* the block */
	lea (%edi,%ebx,4), %edi         /* the word, in EDI and ESI */
	mov %edi, %esi
	mov F_READ+R(%esp,%ebx,4), %eax
	mov %edi, %ecx
	cmp $kReportOwnAddress, %ebp
	je 2f
	mov F_EXP+R(%esp,%ebx,4), %ecx
2:	cmp %ecx, %eax
	je 4f
	mov %edi, 0(%esp)
	cmp $kReportOwnAddress, %ebp
	je 3f
	mov %ecx, 4(%esp)
	mov %eax, 8(%esp)
	call error
	jmp 4f
3:	mov %eax, 4(%esp)
	call ad_err2
4:	inc %ebx
	cmp $kReportDown, %ebp
	jne 41f
	sub $2, %ebx                    /* downwards */
41:	cmp $16, %ebx
	jb 1b
	jmp 9f
5:	xor %ebx, %ebx                  /* pairs */
6:	mov F_GPR+R+8(%esp), %edi
	lea (%edi,%ebx,8), %edi         /* the pair, in EDI and ESI */
	mov %edi, %esi
	mov F_READ+R(%esp,%ebx,8), %eax
	mov F_READ+R+4(%esp,%ebx,8), %edx
	cmp %eax, %edx
	je 7f
	mov %edi, 0(%esp)
	mov %eax, 4(%esp)
	mov %edx, 8(%esp)
	call pair_mismatch
7:	inc %ebx
	cmp $8, %ebx
	jb 6b
9:	.irp n, 0, 1, 2, 3, 4, 5, 6, 7
	movdqa F_XMM+R+16*\n(%esp), %xmm\n
	.endr
	mov F_GPR+R(%esp), %eax
	mov F_GPR+R+4(%esp), %ecx
	mov F_GPR+R+8(%esp), %edx
	mov F_GPR+R+12(%esp), %ebx
	mov F_GPR+R+16(%esp), %esi
	mov F_GPR+R+20(%esp), %edi
	mov F_GPR+R+24(%esp), %ebp
	add $12, %esp
	ret
#undef R


	.section .note.GNU-stack, "", @progbits
