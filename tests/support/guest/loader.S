/* The test loader. It lies at address 0, takes the processor from reset to the state that its
 * parameters describe, and jumps. The test writes the parameters, at offset 0x20. */
#include "runtime/assembly.inc"

#define HTCR			4, c2, c0, 2
#define HMAIR0			4, c10, c2, 0

	.section .start, "ax"

	b	reset
	b	.
	b	supervisor_call
	.rept 5
	b	.
	.endr

entry:		.word	0
arguments:	.word	0, 0, 0		/* r0 to r2 */
status:		.word	0		/* for CPSR */
mmu_on:		.word	0

/* The emulator lets a semihosting request from user mode through to this vector. Like a strict
 * debugger, this knows the request by its whole instruction word. */
supervisor_call:
	ldr	r1, [lr, #-4]
	ldr	r2, =0xef123456
	cmp	r1, r2
	cmpeq	r0, #SEMIHOSTING_ENTER_SVC
	return	eq
	b	.

reset:
	ldr	r0, mmu_on
	cmp	r0, #0
	blne	turn_mmu_on
	ldr	r0, status
	msr	cpsr_xc, r0
	adr	r3, arguments
	ldm	r3, {r0-r2}
	ldr	pc, entry

turn_mmu_on:
	test_hyp_mode r0, cpsr
	beq	turn_hyp_mmu_on
	ldr	r0, =section_table
	write_cp15	r0, TTBR0
	mov	r0, #1
	write_cp15	r0, DACR
	read_cp15	r0, SCTLR
	orr	r0, r0, #(SCTLR_MMU | SCTLR_DCACHE)
	write_cp15	r0, SCTLR
	return

/* As Thumb firmware might leave it, with exceptions taken in Thumb state. */
turn_hyp_mmu_on:
	mov	r0, #0xff
	write_cp15	r0, HMAIR0
	mov	r1, #0
	write_cp15	r1, HTCR
	ldr	r0, =block_table
	armv7	mcrr p15, 4, r0, r1, c2		/* HTTBR */
	read_cp15	r0, HSCTLR
	orr	r0, r0, #(SCTLR_MMU | SCTLR_DCACHE)
	orr	r0, r0, #SCTLR_THUMB_EXCEPTIONS
	write_cp15	r0, HSCTLR
	return
	.ltorg

/* Two flat maps of all 4 GiB: long descriptors for HYP mode, short ones for SVC mode. */
	.balign	32
block_table:
	.quad	0x00000441, 0x40000441, 0x80000441, 0xc0000441

	.balign	0x4000
section_table:
	.rept 4096
	.word	(. - section_table) << 18 | 0xc0e
	.endr
