/* Cache and MMU control for every processor family.
 *
 * boot_caches_enable, boot_caches_sync and boot_caches_disable each look the processor up in
 * boot_cpu_table and run its method, which returns straight to their caller. Nothing here uses a
 * stack or writes memory other than the translation table. The registers that entry.S carries
 * survive every call, as do r5 and sp, and only enabling destroys r6. A method's banner names what
 * it destroys beyond the dispatcher.
 */
#include "boot/startup.inc"

/* A row of boot_cpu_table. */
#define ENABLE_SLOT		8
#define DISABLE_SLOT		12
#define SYNC_SLOT		16
#define ROW_SIZE		20

/* Short-descriptor sections. Bit 4 must be set before ARMv7, where it becomes execute-never. */
#define SECTION_SHIFT		20
#define SECTION_SIZE		(1 << SECTION_SHIFT)
#define SECTION_TYPE		0x002
#define SECTION_CACHED		0x00c	/* cacheable and bufferable */
#define SECTION_BIT4		0x010
#define SECTION_FULL_ACCESS	0xc00

/* The stretch of RAM that is mapped cacheable starts at the table, rounded down. */
#define WINDOW_ALIGNMENT_SHIFT	18
#define WINDOW_SIZE		0x10000000
#define TABLE_ALIGNMENT_SHIFT	14

#define DACR_ALL_MANAGERS	0xffffffff
#define DACR_CLIENT_OF_DOMAIN0	0xfffffffd	/* Or execute-never would be ignored. */

/* The protection unit gets one region, number 7, over all 4 GiB. */
#define REGION_WHOLE_SPACE	0x3f
#define REGION7			0x80
#define REGION7_FULL_ACCESS	0xc000

/* The cache type register before ARMv7. A field is "shift, mask", and holds a logarithm. */
#define CTR_DCACHE_LINE		12, 3
#define CTR_DCACHE_WAYS		15, 7
#define CTR_DCACHE_SIZE		18, 15
#define CTR_DCACHE_ABSENT	(1 << 14)	/* What the bit means on an ARM94x. */

#define SCTLR_MMU_AND_DCACHE	(SCTLR_MMU | SCTLR_DCACHE | SCTLR_WRITE_BUFFER)

.macro update_sctlr scratch, operation, bits
	read_cp15	\scratch, SCTLR
	\operation	\scratch, \scratch, #(\bits)
	write_cp15	\scratch, SCTLR
.endm

/* ARMv7 may leave the CP15 barrier operations disabled. ARMv6 processors that share its methods
 * have the bit set, and so never reach the ISB instruction, which they lack. */
.macro allow_cp15_barriers scratch
	read_cp15	\scratch, SCTLR
	tst	\scratch, #SCTLR_CP15_BARRIERS
	bne	.Lallowed\@
	orr	\scratch, \scratch, #SCTLR_CP15_BARRIERS
	write_cp15	\scratch, SCTLR
	armv7	isb			/* Or the next barrier could still be undefined. */
.Lallowed\@:
.endm

/* In: r3 = CTR. Out: r1 = the field. */
.macro ctr_field shift, mask
	lsr	r1, r3, #\shift
	and	r1, r1, #\mask
.endm

/* In: r3 = CTR. Out: result = unit << the field. Destroys r1. */
.macro scale_by_ctr_field result, unit, shift, mask
	ctr_field \shift, \mask
	mov	\result, #\unit
	lsl	\result, \result, r1
.endm

/* There is nothing to clean yet, but the bootloader may have left the instruction cache on. */
.macro finish_if_pending
	tst	r4, #boot_caches_pending
	bne	.Lfinish_sync
.endm

	.section .boot.caches, "ax"

/* ---- Enable ---------------------------------------------------------------------------------- */

/* Turns the caches and the MMU or protection unit on.
 * In: r4 = kernel address, with boot_caches_pending clear. */
routine boot_caches_enable
	mov	r3, #ENABLE_SLOT
	b	boot_cpu_method_call
end_routine

/* Destroys r0. */
routine boot_enable_mpu_split
	mov	r0, #REGION_WHOLE_SPACE
	write_cp15	r0, MPU_DATA_REGION7
	write_cp15	r0, MPU_CODE_REGION7
	mov	r0, #REGION7
	write_cp15	r0, MPU_DATA_CACHEABLE
	write_cp15	r0, MPU_CODE_CACHEABLE
	write_cp15	r0, MPU_BUFFERABLE
	mov	r0, #REGION7_FULL_ACCESS
	write_cp15	r0, MPU_CODE_ACCESS
	write_cp15	r0, MPU_DATA_ACCESS

	mov	r1, #0
	write_cp15	r1, DRAIN_WRITE_BUFFER
	write_cp15	r1, INVALIDATE_ICACHE
	write_cp15	r1, INVALIDATE_DCACHE
	read_cp15	r0, SCTLR
	orr	r0, r0, #(SCTLR_MMU_AND_DCACHE | SCTLR_DATA32)
	orr	r0, r0, #SCTLR_ICACHE
	write_cp15	r0, SCTLR
	write_cp15	r1, INVALIDATE_ICACHE
	write_cp15	r1, INVALIDATE_DCACHE
	return
end_routine

/* Destroys r0. */
routine boot_enable_mpu_unified
	mov	r0, #REGION_WHOLE_SPACE
	write_cp15	r0, MPU_DATA_REGION7
	mov	r0, #REGION7
	write_cp15	r0, MPU_DATA_CACHEABLE
	write_cp15	r0, MPU_BUFFERABLE
	mov	r0, #REGION7_FULL_ACCESS
	write_cp15	r0, MPU_DATA_ACCESS

	mov	r1, #0
	write_cp15	r1, INVALIDATE_UNIFIED_CACHE
	update_sctlr r0, orr, SCTLR_MMU_AND_DCACHE
	write_cp15	r1, INVALIDATE_UNIFIED_CACHE
	return
end_routine

/* Maps all 4 GiB flat, in a table just below the kernel. The window and the image's code are
 * cacheable; all else is not, and from ARMv7 on it is not executable either.
 * In: r4 = kernel address, r6 = descriptor bits for cacheable sections.
 * Out: r3 = the table. Destroys r0-r2, r6, r9, r10. */
routine boot_section_map_build
	sub	r3, r4, #boot_translation_table_size
	lsr	r3, r3, #TABLE_ALIGNMENT_SHIFT
	lsl	r3, r3, #TABLE_ALIGNMENT_SHIFT
	lsr	r9, r3, #WINDOW_ALIGNMENT_SHIFT
	lsl	r9, r9, #WINDOW_ALIGNMENT_SHIFT
	orr	r6, r6, #SECTION_FULL_ACCESS
	mov	r10, #(SECTION_TYPE | SECTION_BIT4)
	orr	r10, r10, #SECTION_FULL_ACCESS

	/* Testing the distance from the window's start lets it end at the top of the address space. */
	mov	r0, #0
.Lmap_section:
	orr	r1, r0, r10
	subs	r2, r0, r9
	blo	.Lstore_descriptor
	cmp	r2, #WINDOW_SIZE
	orrlo	r1, r0, r6
.Lstore_descriptor:
	str	r1, [r3, r0, lsr #(SECTION_SHIFT - 2)]
	adds	r0, r0, #SECTION_SIZE
	bcc	.Lmap_section

	/* The section in which the code starts, and the next unless there is none. */
	running_address r0, (boot_image_header + boot_code_offset)
	lsr	r0, r0, #SECTION_SHIFT
	orr	r1, r6, r0, lsl #SECTION_SHIFT
	add	r0, r3, r0, lsl #2
	str	r1, [r0]
	adds	r1, r1, #SECTION_SIZE
	strcc	r1, [r0, #4]
	return
end_routine

/* In: r0 = the value for SCTLR, still without MMU and data cache; r3 = the table.
 * Destroys r0, r1. */
routine boot_vmsa_switch_on
	orr	r0, r0, #SCTLR_MMU_AND_DCACHE
	write_cp15	r3, TTBR0
	mov	r1, #DACR_ALL_MANAGERS
	write_cp15	r1, DACR
	b	.Lswitch_on

	/* One cache line, so that nothing is fetched while the switch takes effect. The return
	 * depends on the read-back (shifted away to 0), and so waits for it. */
	.balign	32
.Lswitch_on:
	write_cp15	r0, SCTLR
	read_cp15	r0, SCTLR
	sub	pc, lr, r0, lsr #32
end_routine

/* Destroys r0, r6, r10, lr. */
routine boot_enable_vmsa_v6
	read_cp15	r0, SCTLR
	bic	r0, r0, #SCTLR_ALIGNMENT_CHECK
	orr	r0, r0, #SCTLR_UNALIGNED
	write_cp15	r0, SCTLR
	b	boot_enable_vmsa_v4
end_routine

/* Destroys r0, r6, r10, lr. */
routine boot_enable_vmsa_v4
	mov	r12, lr
	mov	r6, #(SECTION_TYPE | SECTION_CACHED | SECTION_BIT4)
	bl	boot_section_map_build
	mov	r2, #0
	write_cp15	r2, DRAIN_WRITE_BUFFER	/* The table must be in memory before it is walked. */
	write_cp15	r2, INVALIDATE_TLBS
	read_cp15	r0, SCTLR
	orr	r0, r0, #(SCTLR_ICACHE | SCTLR_ROUND_ROBIN)
	orr	r0, r0, #(SCTLR_PROG32 | SCTLR_DATA32)
	bl	boot_vmsa_switch_on
	write_cp15	r2, INVALIDATE_TLBS
	mov	pc, r12
end_routine

/* Destroys r0, r6, r10, lr. */
routine boot_enable_fa526
	mov	r12, lr
	mov	r6, #(SECTION_TYPE | SECTION_CACHED | SECTION_BIT4)
	bl	boot_section_map_build
	mov	r2, #0
	write_cp15	r2, INVALIDATE_BOTH_CACHES
	write_cp15	r2, DRAIN_WRITE_BUFFER
	write_cp15	r2, INVALIDATE_TLBS
	read_cp15	r0, SCTLR
	orr	r0, r0, #SCTLR_ICACHE
	bl	boot_vmsa_switch_on
	write_cp15	r2, INVALIDATE_TLBS
	mov	pc, r12
end_routine

/* Without an MMU, only the caches are turned on. Destroys r0, r6, r10, r11, lr. */
routine boot_enable_vmsa_v7
	allow_cp15_barriers r0
	mov	r12, lr
	read_cp15	r11, ID_MMFR0
	ands	r11, r11, #ID_MMFR0_VMSA
	mov	r6, #(SECTION_TYPE | SECTION_CACHED)
	blne	boot_section_map_build
	mov	r2, #0
	write_cp15	r2, CP15DSB		/* The table must be in memory before it is walked. */
	cmp	r11, #0
	beq	.Lform_control_value
	write_cp15	r2, INVALIDATE_TLBS

.Lform_control_value:
	read_cp15	r0, SCTLR
	bic	r0, r0, #SCTLR_TEX_REMAP
	bic	r0, r0, #SCTLR_ALIGNMENT_CHECK
	orr	r0, r0, #(SCTLR_ICACHE | SCTLR_ROUND_ROBIN)
	orr	r0, r0, #(SCTLR_DCACHE | SCTLR_WRITE_BUFFER | SCTLR_PROG32 | SCTLR_CP15_BARRIERS)
	orr	r0, r0, #SCTLR_UNALIGNED
	cmp	r11, #0
	beq	.Lwrite_control_value

	orr	r0, r0, #SCTLR_MMU
	read_cp15	r6, TTBCR
	bic	r6, r6, #TTBCR_LONG_DESCRIPTORS
	bic	r6, r6, #(TTBCR_NO_TTBR0_WALKS | TTBCR_SPLIT)
	write_cp15	r3, TTBR0
	mov	r1, #DACR_CLIENT_OF_DOMAIN0
	write_cp15	r1, DACR
	write_cp15	r6, TTBCR

.Lwrite_control_value:
	write_cp15	r2, CP15ISB		/* The translation registers first, */
	write_cp15	r0, SCTLR
	read_cp15	r0, SCTLR
	write_cp15	r2, CP15ISB		/* then the switch, then the next fetch. */
	mov	pc, r12
end_routine

/* ---- The dispatcher and its table ------------------------------------------------------------ */

/* Jumps to a slot of the first row that matches the processor.
 * In: r3 = the slot's offset in a row. Out: r9 = MIDR. Destroys r1, r2, r12 and the flags. */
routine boot_cpu_method_call
	adr	r12, boot_cpu_table
	read_cp15	r9, MIDR
.Ltry_row:
	ldm	r12, {r1, r2}
	eor	r1, r1, r9
	tst	r1, r2
	addeq	pc, r12, r3
	add	r12, r12, #ROW_SIZE
	b	.Ltry_row
end_routine

.macro method_slot kind, method
	.ifc \method, none
	return
	.else
	b	boot_\kind\()_\method
	.endif
.endm

.macro boot_cpu_entry midr, mask, enable, disable, sync
	.word	\midr, \mask
	method_slot enable, \enable
	method_slot disable, \disable
	method_slot sync, \sync
.endm

global_label boot_cpu_table
	/*             MIDR        mask        enable       disable      sync */
	boot_cpu_entry 0x41000000, 0xff00f000, none,        none,        none	/* before ARM7 */
	boot_cpu_entry 0x41007000, 0xfff8fe00, none,        none,        none	/* ARM7, ARM710 */
	boot_cpu_entry 0x41807200, 0xffffff00, vmsa_v4,     vmsa_v4,     none	/* ARM720T */
	boot_cpu_entry 0x41007400, 0xff00ff00, mpu_unified, mpu_unified, mpu_unified /* ARM74x */
	boot_cpu_entry 0x41009400, 0xff00ff00, mpu_split,   mpu_split,   mpu_split   /* ARM94x */
	boot_cpu_entry 0x41069260, 0xff0ffff0, vmsa_v4,     vmsa_v4,     v5tej	/* ARM926 */
	boot_cpu_entry 0x00007000, 0x0000f000, none,        none,        none	/* any other ARM7 */
	boot_cpu_entry 0x4401a100, 0xffffffe0, vmsa_v4,     vmsa_v4,     v4wb	/* SA-110, SA-1100 */
	boot_cpu_entry 0x6901b110, 0xfffffff0, vmsa_v4,     vmsa_v4,     v4wb	/* SA-1110 */
	/* Implementer 0x56, whose parts do not follow their architecture field. */
	boot_cpu_entry 0x56056900, 0xffffff00, vmsa_v4,     vmsa_v4,     v4wb
	boot_cpu_entry 0x56158000, 0xfffff000, vmsa_v4,     vmsa_v4,     v5tej
	boot_cpu_entry 0x56050000, 0xff0f0000, vmsa_v4,     vmsa_v4,     v5tej
	boot_cpu_entry 0x66015261, 0xff01fff1, fa526,       vmsa_v4,     fa526	/* FA526 */
	/* By architecture. */
	boot_cpu_entry 0x00020000, 0x000f0000, vmsa_v4,     vmsa_v4,     v4wb	/* ARMv4T */
	boot_cpu_entry 0x00050000, 0x000f0000, vmsa_v4,     vmsa_v4,     v4wb	/* ARMv5TE */
	boot_cpu_entry 0x00060000, 0x000f0000, vmsa_v4,     vmsa_v4,     v5tej	/* ARMv5TEJ */
	boot_cpu_entry 0x0007b000, 0x000ff000, vmsa_v6,     vmsa_v4,     v6	/* ARMv6 */
	boot_cpu_entry 0x000f0000, 0x000f0000, vmsa_v7,     vmsa_v7,     v7	/* has ID registers */
	boot_cpu_entry 0x00000000, 0x00000000, none,        none,        none	/* ends every search */

/* ---- Disable --------------------------------------------------------------------------------- */

/* Undoes boot_caches_enable for all but the instruction cache. Dirty lines are lost, so sync first.
 * Every method destroys r0. */
routine boot_caches_disable
	mov	r3, #DISABLE_SLOT
	b	boot_cpu_method_call
end_routine

routine boot_disable_mpu_split
	update_sctlr r0, bic, SCTLR_MMU_AND_DCACHE
	mov	r0, #0
	write_cp15	r0, DRAIN_WRITE_BUFFER
	write_cp15	r0, INVALIDATE_DCACHE
	write_cp15	r0, INVALIDATE_ICACHE
	return
end_routine

routine boot_disable_mpu_unified
	update_sctlr r0, bic, SCTLR_MMU_AND_DCACHE
	mov	r0, #0
	write_cp15	r0, INVALIDATE_UNIFIED_CACHE
	return
end_routine

routine boot_disable_vmsa_v4
	update_sctlr r0, bic, SCTLR_MMU_AND_DCACHE
	mov	r0, #0
	write_cp15	r0, INVALIDATE_BOTH_CACHES
	write_cp15	r0, INVALIDATE_TLBS
	return
end_routine

routine boot_disable_vmsa_v7
	update_sctlr r0, bic, (SCTLR_MMU | SCTLR_DCACHE)
	read_cp15	r0, ID_MMFR0
	tst	r0, #ID_MMFR0_VMSA
	mov	r0, #0
	beq	.Linvalidate_predictors		/* Without an MMU, TLB operations are undefined. */
	write_cp15	r0, INVALIDATE_TLBS
.Linvalidate_predictors:
	write_cp15	r0, INVALIDATE_PREDICTORS
	write_cp15	r0, CP15DSB		/* Both invalidations must be complete */
	write_cp15	r0, CP15ISB		/* before the next fetch. */
	return
end_routine

/* ---- Sync ------------------------------------------------------------------------------------ */

/* Writes a range back to memory and makes it safe to execute. Only the ARMv7 method looks at the
 * range; the others take whole caches. Methods find the end in r11.
 * In: r0 = start, r1 = end (exclusive), r4 = boot_caches_pending or not. Destroys r11. */
routine boot_caches_sync
	mov	r11, r1
	mov	r3, #SYNC_SLOT
	b	boot_cpu_method_call
end_routine

/* Flushes every line by its index: the way in the top bits, the line's offset within the way in
 * the bottom ones. r9 is the size of a way, r11 that of a line, r12 the step between ways. */
#define CTR_OF_ARM940T		0x000f1000	/* 4 KiB in 64 ways, with lines of 16 bytes */
routine boot_sync_mpu_split
	finish_if_pending
	read_cp15	r3, CTR
	cmp	r3, r9			/* Without a cache type register, MIDR answers. */
	moveq	r3, #CTR_OF_ARM940T
	tst	r3, #CTR_DCACHE_ABSENT
	bne	.Lfinish_sync

	scale_by_ctr_field r11, 8, CTR_DCACHE_LINE
	scale_by_ctr_field r9, 512, CTR_DCACHE_SIZE
	ctr_field CTR_DCACHE_WAYS
	lsr	r9, r9, r1
	rsb	r1, r1, #32
	mov	r12, #1
	lsl	r12, r12, r1

	mov	r3, #0
.Lflush_way:
	mov	r1, r9
.Lflush_entry:
	subs	r1, r1, r11
	orr	r2, r3, r1
	write_cp15	r2, FLUSH_DCACHE_INDEX
	bhi	.Lflush_entry
	adds	r3, r3, r12
	bne	.Lflush_way
	b	.Lfinish_sync
end_routine

routine boot_sync_mpu_unified
	tst	r4, #boot_caches_pending
	return	ne			/* Its one cache is off. */
	mov	r1, #0
	write_cp15	r1, INVALIDATE_UNIFIED_CACHE
	return
end_routine

routine boot_sync_fa526
	finish_if_pending
	mov	r1, #0
	write_cp15	r1, FLUSH_DCACHE
	b	.Lfinish_sync
end_routine

/* Each test flushes one dirty line, and sets Z when none is left. */
routine boot_sync_v5tej
	finish_if_pending
.Lflush_dirty_line:
	read_cp15	APSR_nzcv, TEST_AND_FLUSH_DCACHE
	bne	.Lflush_dirty_line
.Lfinish_sync:
	mov	r1, #0
	write_cp15	r1, INVALIDATE_ICACHE
	write_cp15	r1, DRAIN_WRITE_BUFFER
	return
end_routine

/* These caches are cleaned only by eviction: read twice their size, a word from each line.
 * r2 is the size of the area and r11 that of a line. */
#define CTR_DCACHE_SMALL_SIZE	18, 7		/* These have at most 64 KiB. */
#define CTR_DCACHE_HALF_MORE	(1 << 14)
routine boot_sync_v4wb
	finish_if_pending
	mov	r2, #0x10000
	mov	r11, #32
	read_cp15	r3, CTR
	cmp	r3, r9			/* Without a cache type register, MIDR answers. */
	beq	.Levict

	scale_by_ctr_field r2, 0x400, CTR_DCACHE_SMALL_SIZE
	tst	r3, #CTR_DCACHE_HALF_MORE
	addne	r2, r2, r2, lsr #1
	scale_by_ctr_field r11, 8, CTR_DCACHE_LINE

.Levict:
	bic	r1, pc, #63
	add	r2, r1, r2
.Levict_line:
	ldr	r3, [r1], r11
	cmp	r1, r2
	bne	.Levict_line

	mov	r1, #0
	write_cp15	r1, INVALIDATE_ICACHE
	write_cp15	r1, INVALIDATE_DCACHE
	write_cp15	r1, DRAIN_WRITE_BUFFER
	return
end_routine

routine boot_sync_v6
	finish_if_pending
	mov	r1, #0
	write_cp15	r1, FLUSH_DCACHE
	write_cp15	r1, INVALIDATE_ICACHE
	write_cp15	r1, FLUSH_UNIFIED_CACHE
	write_cp15	r1, DRAIN_WRITE_BUFFER
	return
end_routine

/* Destroys r0, r10. */
#define CTR_DMINLINE		16, 15
routine boot_sync_v7
	allow_cp15_barriers r1
	mov	r10, #0
	tst	r4, #boot_caches_pending
	bne	.Lcleaned
	read_cp15	r1, ID_MMFR1
	tst	r1, #ID_MMFR1_WHOLE_CACHE_OPERATIONS
	beq	.Lflush_range
	write_cp15	r10, FLUSH_DCACHE
	b	.Lcleaned

.Lflush_range:
	cmp	r0, r11
	beq	.Lcleaned
	read_cp15	r3, CTR
	scale_by_ctr_field r2, 4, CTR_DMINLINE

	/* r11 becomes the last line, not the end, which is 0 at the top of the address space. */
	sub	r1, r2, #1
	bic	r0, r0, r1
	sub	r11, r11, #1
	bic	r11, r11, r1
.Lflush_line:
	write_cp15	r0, FLUSH_DCACHE_LINE
	cmp	r0, r11
	add	r0, r0, r2
	blo	.Lflush_line

.Lcleaned:
	write_cp15	r10, CP15DSB		/* The data must be out before stale code is dropped, */
	write_cp15	r10, INVALIDATE_ICACHE
	write_cp15	r10, CP15DSB		/* and that must be complete */
	write_cp15	r10, CP15ISB		/* before the next fetch. */
	return
end_routine
