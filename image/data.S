/* The data of the start-up code and the decompressor. */
#include "image/layout.h"
#include "runtime/assembly.inc"

.macro variable name, size
	.type	\name, %object
	.size	\name, \size
global_label \name
	.zero	\size
.endm

/* image/offset_table.h declares these slots, in this order. */
	.section .offset_table, "aw"
	.balign	4
global_label boot_offset_table
	.word	boot_payload_end
	.word	xzd_heap_cursor
	.word	boot_payload_start
	.word	xzd_heap_live_blocks
	.word	xzd_crc32_table
	.word	boot_heap_limit
	.word	boot_fatal
	.word	boot_out_base
	.word	boot_machine_id
	.word	boot_heap_base
global_label boot_offset_table_end

/* Beyond the end of the file. Only the first part is cleared. */
	.section .beyond_file, "aw", %nobits
	.balign	8
global_label boot_zero_init_area
	variable boot_heap_limit, 4
	variable boot_heap_base, 4
	variable boot_out_base, 4
	variable boot_machine_id, 4
	variable xzd_crc32_table, (256 * 4)
	variable xzd_heap_live_blocks, 4
	variable xzd_heap_cursor, 4
global_label boot_zero_init_end

	.balign	8
	variable boot_stack, boot_stack_size
global_label boot_stack_top
	variable boot_heap, boot_heap_size
global_label boot_heap_end
