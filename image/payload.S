/* All that depends on the kernel. image/link assembles this for each one, beside its "payload.xz"
 * and with KERNEL_SIZE and KERNEL_BSS_SIZE defined. */
#include "image/layout.h"
#include "runtime/assembly.inc"

#define boot_layout_tag		"QTBV"

/* For outside readers, such as a bootloader that wants to know how much room to leave. */
	.section .layout_table, "a"
	.balign	4
global_label boot_layout_table
	.word	(.Lentry_end - boot_layout_table) / 4
	.ascii	boot_layout_tag
	.word	boot_decoded_size_word
	.word	KERNEL_BSS_SIZE
	.word	boot_kernel_text_offset
	.word	boot_heap_size
.Lentry_end:
	.word	0

	.section .payload, "a"
	.balign	8
global_label boot_payload
global_label boot_payload_start
	.incbin	"payload.xz"
global_label boot_decoded_size_word
	.4byte	KERNEL_SIZE
global_label boot_payload_end
