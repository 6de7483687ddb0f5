/* The test kernel's entry. It runs wherever it was put, on any processor from ARMv4 on. */
#include "runtime/assembly.inc"

#define CORTEX_A15_PART		0xc0f

	.section .start, "ax"

routine kernel_start
	/* The benchmark's clock, before anything else adds to it. */
	mov	r4, #0
	read_cp15	r5, MIDR
	lsl	r5, r5, #16
	ldr	r6, =CORTEX_A15_PART
	cmp	r6, r5, lsr #20
	bne	.Lno_clock
	armv7	mrrc p15, 1, r4, r5, c14	/* CNTVCT */
.Lno_clock:
	/* The stack takes the place of the image's translation table. */
	adr	r3, kernel_start
	mov	sp, r3
	push	{r0-r5}
	mov	r0, sp
	b	kernel_main
end_routine

/* In: r0 = operation, r1 = argument. Out: r0 = result. */
routine semihosting
	push	{lr}
	svc	#SEMIHOSTING_CALL
	pop	{pc}
end_routine
