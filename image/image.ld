/* The file's layout, and the invariants that the start-up code rests on.
 * Run through the preprocessor by the build. */
#include "image/layout.h"

ENTRY(boot_image_header)

/* Division is part of the run-time support, whether or not anything divides just now. */
EXTERN(__aeabi_uidiv)

/* Leaves the slot that holds the guard's address zero in the file; see runtime/stack_guard.h. */
__stack_chk_guard = 0;

SECTIONS
{
	.header 0 : { *(.header) }

	/* PE section ".text". */
	.left_behind_by_a_move boot_code_offset : { *(.boot.entry) }
	.overwritten_by_the_kernel : { *(.boot.move) }
	.text : {
		*(.boot.fixup)
		*(.boot.caches)
		boot_cache_code_end = .;
		*(.boot.handover)
		boot_uefi_handover_end = .;
		*(.boot.hyp_stub)
		*(.text .text.* .glue_7 .glue_7t .vfp11_veneer .v4_bx .iplt)
		boot_code_end = .;
	}
	.layout_table : { *(.layout_table) }
	.rodata : { *(SORT_BY_ALIGNMENT(.rodata*)) }
	.payload : { *(.payload) }

	/* PE section ".data". The stub's variables are all in the file: it runs before the zero fill. */
	.offset_table ALIGN(boot_pe_section_alignment) : { *(.offset_table) }
	.got : { *(.got) }
	.data : {
		*libefi_stub.a:(.data .data.* .bss .bss.*)
		LONG(0)		/* Without some content the padding would not reach the file. */
		. = ALIGN(boot_pe_file_alignment);
	}
	boot_image_end = .;
	.beyond_file : { *(.beyond_file) }

	/* Must stay empty. */
	.stray_data : { *(.data .data.* .bss .bss.* COMMON .init_array* .igot.plt .rel.iplt) }

	/* The linker insists on these three words, which only a dynamic loader would use. */
	.got.plt 0 (INFO) : { *(.got.plt) }
	/DISCARD/ : { *(.ARM.exidx* .ARM.extab* .note.*) }
}

runtime_stack_guard_slot = ADDR(.got);

boot_pe_data_start = ADDR(.offset_table);
boot_pe_text_size = ABSOLUTE(boot_pe_data_start) - boot_code_offset;
boot_pe_data_file_size = boot_image_end - boot_pe_data_start;
/* Covers the heap, so that firmware reserves all the memory that the image uses. */
boot_pe_data_size = ALIGN(boot_heap_end - boot_pe_data_start, boot_pe_file_alignment);
boot_pe_image_size = ALIGN(ABSOLUTE(boot_heap_end), boot_pe_section_alignment);

/* Code may refer to its own and to later stretches of the start-up code, never to earlier ones. */
NOCROSSREFS_TO(.left_behind_by_a_move .overwritten_by_the_kernel .text .rodata .offset_table)
NOCROSSREFS_TO(.overwritten_by_the_kernel .text .rodata .offset_table)

ASSERT(boot_entry == boot_code_offset && boot_reentry_point == ADDR(.overwritten_by_the_kernel) &&
       boot_fixup_point == ADDR(.text),
       "boot_entry, boot_reentry_point and boot_fixup_point must each open their section")

ASSERT(boot_cache_code_end - boot_fixup_point <= boot_move_margin - boot_move_alignment,
       "a self-move could overwrite the cache methods that it still has to call")

ASSERT(boot_code_end - boot_entry <= 0x100000,
       "the code exceeds 1 MiB, and outside the cacheable window only two sections are executable")

ASSERT(SIZEOF(.got) == 4,
       "code other than libfdt's stack protector needs a global offset table: see runtime/hidden.h")

ASSERT(SIZEOF(.stray_data) == 0,
       "writable data or a static constructor outside the EFI stub: see image/data.S")

ASSERT(boot_hyp_vector_table % 32 == 0 && hypmode_vector_table % 32 == 0,
       "HVBAR needs vector tables that are aligned to 32 bytes")
