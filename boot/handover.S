/* The hand-overs: to the kernel, and from the EFI stub. The registers are those of entry.S. */
#include "boot/startup.inc"

#define boot_no_machine_id	0xffffffff

	.section .boot.handover, "ax"

hyp_vector_table boot_hyp_vector_table, boot_hyp_mmu_off_jump, boot_jump_to_kernel

routine boot_jump_to_kernel
	mov	r0, #0
	mov	r1, r7
	mov	r2, r8
	mov	pc, r4
end_routine

routine boot_hyp_mmu_off_jump
	read_cp15	r0, HSCTLR
	bic	r0, r0, #(SCTLR_MMU | SCTLR_DCACHE)
	write_cp15	r0, HSCTLR
	armv7	isb			/* The kernel's first fetch must not be translated. */
	b	boot_jump_to_kernel
end_routine

/* Returns in SVC mode with IRQ and FIQ masked, and coming from HYP mode with aborts masked too.
 * In: any privileged mode. Destroys r0, r1. */
routine boot_enter_svc_mode
	test_hyp_mode r0, cpsr
	mrs	r0, cpsr
	bic	r0, r0, #PSR_MODE
	orr	r0, r0, #(MODE_SVC | PSR_IRQ_MASKED | PSR_FIQ_MASKED)
	beq	.Lleave_hyp_mode
	mov	r1, lr			/* lr is banked. */
	msr	cpsr_c, r0
	mov	pc, r1

.Lleave_hyp_mode:			/* Only an exception return can. */
	orr	r0, r0, #PSR_ABORT_MASKED
	msr	spsr_cxsf, r0
	armv7	msr elr_hyp, lr
	armv7	eret
end_routine

/* In: r0 = kernel address, r1 = device tree, r2 = its size; SVC or HYP mode, MMU on or off.
 *
 * Where the firmware's MMU is on, it stays on for the unpacking. Where it is off, the caches are
 * marked as pending and boot_fixup_point turns them on. */
routine boot_uefi_handover
	mov	r4, r0
	mov	r8, r1
	mov	r5, r2

	/* The cache methods use CP15 barriers, and can allow them only for the modes below HYP. */
	test_hyp_mode r0, cpsr
	bne	.Lbarriers_allowed
	read_cp15	r0, HSCTLR
	orr	r0, r0, #SCTLR_CP15_BARRIERS
	write_cp15	r0, HSCTLR
	armv7	isb			/* Or the first barrier could still be undefined. */

.Lbarriers_allowed:
	/* This code goes on running after the caches are off, so it has to be in memory. */
	running_address r0, boot_fixup_point
	running_address r1, boot_uefi_handover_end
	bl	boot_caches_sync

	mrs	r0, cpsr
	msr	spsr_cxsf, r0
	test_hyp_mode r0, cpsr
	bne	.Loutside_hyp_mode
	read_cp15	r0, HSCTLR
	tst	r0, #SCTLR_MMU
	beq	.Lhyp_mmu_off

	/* Stay in HYP mode, ready for the call that ends the boot. Our vectors are A32 code. */
	bic	r0, r0, #SCTLR_THUMB_EXCEPTIONS
	write_cp15	r0, HSCTLR
	adr	r0, boot_hyp_vector_table
	write_cp15	r0, HVBAR
	armv7	isb			/* Both must be in force before that call. */
	b	.Lmode_settled

.Lhyp_mmu_off:
	/* The cache methods drive SVC mode's MMU, so go there as the bootloader road does. */
	mov	r6, r4
	bl	hypmode_install
	bl	boot_enter_svc_mode
	mov	r0, #MODE_HYP
	msr	spsr_cxsf, r0
	orr	r4, r6, #boot_caches_pending
	b	.Lmode_settled

.Loutside_hyp_mode:
	read_cp15	r0, SCTLR
	tst	r0, #SCTLR_MMU
	orreq	r4, r4, #boot_caches_pending

.Lmode_settled:
	mov	r0, r8
	add	r1, r8, r5
	bl	boot_caches_sync

	running_address sp, boot_stack_top
	mov	r7, #boot_no_machine_id
	b	boot_fixup_point
end_routine
