/* The HYP stub: keeps a way back into HYP mode open while the start-up code works in SVC mode.
 *
 * A hypervisor call reaches it. In: r0 = request, r1 = argument. Out: r0; all else is kept. */
#include "boot/startup.inc"

#define REQUEST_SET_VECTOR_BASE	0
#define REQUEST_JUMP		1

	.section .boot.hyp_stub, "ax"

/* Makes HYP mode transparent to the modes below it and installs the stub. In any other mode it
 * does nothing. Destroys r4, and in HYP mode r7. */
routine hypmode_install
	test_hyp_mode r4, cpsr
	return	ne

	adr	r7, hypmode_vector_table
	write_cp15	r7, HVBAR

	/* No traps; HYP mode's own MMU and caches off. */
	mov	r7, #0
	write_cp15	r7, HCR
	write_cp15	r7, HCPTR
	write_cp15	r7, HSTR
	write_cp15	r7, HSCTLR
	read_cp15	r7, HDCR
	and	r7, r7, #HDCR_GUEST_COUNTERS
	write_cp15	r7, HDCR

	/* After a reset into HYP mode, these bits of SVC mode's control register are unknown. */
	read_cp15	r7, SCTLR
	orr	r7, r7, #SCTLR_CP15_BARRIERS
	bic	r7, r7, #(SCTLR_NO_IT | SCTLR_NO_SETEND)
	bic	r7, r7, #(SCTLR_WXN | SCTLR_UWXN)
	write_cp15	r7, SCTLR

	read_cp15	r7, MIDR
	write_cp15	r7, VPIDR
	read_cp15	r7, MPIDR
	write_cp15	r7, VMPIDR

	/* Open the interrupt controller's system registers, where it has them and lets us. */
	read_cp15	r7, ID_PFR1
	tst	r7, #ID_PFR1_GIC_REGISTERS
	return	eq
	read_cp15	r7, ICC_HSRE
	orr	r7, r7, #(ICC_HSRE_SRE | ICC_HSRE_ENABLE)
	write_cp15	r7, ICC_HSRE
	armv7	isb			/* The read must see whether the write took. */
	read_cp15	r7, ICC_HSRE
	tst	r7, #ICC_HSRE_SRE
	return	eq
	mov	r7, #0
	write_cp15	r7, ICH_HCR
	return
end_routine

routine hypmode_trap_handler
	cmp	r0, #REQUEST_JUMP
	moveq	pc, r1
	cmp	r0, #REQUEST_SET_VECTOR_BASE
	bne	.Lunknown_request
	write_cp15	r1, HVBAR
	armv7	eret			/* The request's number doubles as its result. */

.Lunknown_request:
	ldr	r0, hypmode_error_result
	armv7	eret
end_routine

/* In: r0 = the new HVBAR. Out: r0 = 0. Destroys r1. */
routine hypmode_set_vector_base
	mov	r1, r0
	mov	r0, #REQUEST_SET_VECTOR_BASE
	hypervisor_call
	return
end_routine

/* In: r0 = where to continue, in HYP mode. Does not return. */
routine hypmode_jump
	mov	r1, r0
	mov	r0, #REQUEST_JUMP
	hypervisor_call
end_routine

hyp_vector_table hypmode_vector_table, ., hypmode_trap_handler

hypmode_error_result:
	.word	0x0badca11
