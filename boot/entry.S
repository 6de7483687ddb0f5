/* The start-up code: from a bootloader's jump to the kernel's first instruction.
 *
 *   boot_entry           settles the mode, chooses the kernel address, turns the caches on;
 *   boot_reentry_point   moves the image if it is in the kernel's way, and starts over in the copy;
 *   boot_fixup_point     relocates, clears, unpacks and enters the kernel. UEFI boots join here.
 *
 * Until boot_fixup_point has done its work, the offset table and the zero-initialised area may not
 * be touched. Each of the three has a section of its own, and the linker refuses a reference from
 * a later one to an earlier one: a copy leaves the first behind, and the kernel may overwrite the
 * first two.
 *
 * Carried throughout:
 *   r4    the kernel address, with boot_caches_pending set while the caches wait to be turned on;
 *   r7    the machine number;
 *   r8    the address of the device tree or tag list;
 *   SPSR  the mode in which the image was entered.
 */
#include "boot/startup.inc"

#define boot_ram_guess_mask	0xf8000000

/* A translation table for a kernel address below this could land on the image. */
#define boot_cache_defer_bound	(boot_zero_init_end + 0x103ff8)

#define COPY_BLOCK_SIZE		32
#define COPY_REGISTERS		{r0-r3, r9-r12}

/* The size word lies wherever the stream ends, so it is read a byte at a time. Destroys r2, r3. */
.macro load_decoded_size result
	running_address r2, boot_decoded_size_word
	ldrb	\result, [r2]
	.irp byte, 1, 2, 3
	ldrb	r3, [r2, #\byte]
	orr	\result, \result, r3, lsl #(8 * \byte)
	.endr
.endm

	.section .boot.entry, "ax"

/* In: r1 = machine number, r2 = device tree or tag list; user, SVC or HYP mode. */
routine boot_entry
	mrs	r9, cpsr
	bl	hypmode_install
	mov	r7, r1
	mov	r8, r2

	tst	r9, #PSR_PRIVILEGED
	bne	.Lprivileged
	mov	r0, #SEMIHOSTING_ENTER_SVC
	svc	#SEMIHOSTING_CALL	/* Unconditional: a debugger may compare the whole word. */
.Lprivileged:
	bl	boot_enter_svc_mode
	msr	spsr_cxsf, r9

	running_address sp, boot_stack_top
	bl	runtime_stack_guard_init
	adr	r5, boot_entry
	and	r0, r5, #boot_ram_guess_mask
	mov	r1, r8
	bl	dtprep_find_memory_start
	add	r4, r0, #boot_kernel_text_offset

	running_address r0, boot_cache_defer_bound
	cmp	r5, r4
	cmplo	r4, r0
	orrlo	r4, r4, #boot_caches_pending
	blhs	boot_caches_enable
	b	boot_reentry_point
end_routine

	.section .boot.move, "ax"

routine boot_reentry_point
	running_address sp, boot_stack_top
	bic	r5, r4, #boot_caches_pending

	/* Are the kernel and its translation table wholly above the heap? */
	add	r0, sp, #(boot_heap_size + boot_translation_table_size)
	cmp	r5, r0
	bhs	boot_fixup_point

	/* Does the kernel end below all that is still needed? */
	load_decoded_size r6
	add	r6, r5, r6
	running_address r0, boot_fixup_point
	cmp	r6, r0
	bls	boot_fixup_point

	/* Neither: move from r5 to r6. The shift is whole blocks, so vector tables stay aligned. */
	add	r6, r6, #boot_move_margin
	bic	r6, r6, #(boot_move_alignment - 1)
	adr	r5, boot_reentry_point
	bic	r5, r5, #(COPY_BLOCK_SIZE - 1)

	/* The kernel may overwrite this image's HYP stub, so the copy's takes over. */
	test_hyp_mode r0, spsr
	running_address r0, hypmode_vector_table
	sub	r0, r0, r5
	add	r0, r0, r6
	bleq	hypmode_set_vector_base

	/* Highest block first: the copy lies above the original and may overlap it. */
	running_address r0, boot_image_end
	sub	r0, r0, r5
	add	r0, r0, #(COPY_BLOCK_SIZE - 1)
	bic	r0, r0, #(COPY_BLOCK_SIZE - 1)
	add	lr, r5, r0
	add	r6, r6, r0
.Lcopy_block:
	ldmdb	lr!, COPY_REGISTERS
	stmdb	r6!, COPY_REGISTERS
	cmp	lr, r5
	bne	.Lcopy_block

	/* Make the copy fetchable. This still calls the old image, which the margin has spared. */
	mov	r0, r6
	sub	r6, r6, r5
	add	r1, sp, r6
	bl	boot_caches_sync

	adr	r0, boot_reentry_point
	add	pc, r0, r6
end_routine

	.section .boot.fixup, "ax"

/* In: the carried registers, and sp = boot_stack_top. */
routine boot_fixup_point
	/* The image is linked at 0, so its running address is the load offset. */
	running_address r0, boot_image_header
	running_address r1, boot_offset_table
	running_address r2, boot_offset_table_end
.Lrelocate_slot:
	ldr	r3, [r1]
	add	r3, r3, r0
	str	r3, [r1], #4
	cmp	r1, r2
	bne	.Lrelocate_slot

	mov	r0, #0
	running_address r1, boot_zero_init_area
	running_address r2, boot_zero_init_end
.Lclear_word:
	str	r0, [r1], #4
	cmp	r1, r2
	bne	.Lclear_word

	tst	r4, #boot_caches_pending
	bic	r4, r4, #boot_caches_pending
	blne	boot_caches_enable

	mov	r0, r4
	mov	r1, sp
	add	r2, sp, #boot_heap_size
	mov	r3, r7
	bl	boot_unpack_kernel

	load_decoded_size r1
	mov	r0, r4
	add	r1, r4, r1
	bl	boot_caches_sync

	/* A dirty line of our data could be written back later, over what the kernel has put there. */
	running_address r0, boot_offset_table
	add	r1, sp, #boot_heap_size
	bl	boot_caches_sync
	bl	boot_caches_disable

	test_hyp_mode r0, spsr
	bne	boot_jump_to_kernel

	/* Back to HYP mode through our own vectors. If the processor never left it, they are in place
	 * already, and the first of these two calls is the one that enters the kernel. */
	running_address r0, boot_hyp_vector_table
	bl	hypmode_set_vector_base
	hypervisor_call
	b	.
end_routine
