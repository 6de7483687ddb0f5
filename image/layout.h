// Sizes and distances that the assembler, the linker script, the packing step and C++ share.
// Macros, because the preprocessor is the one language that they have in common.
#pragma once

// The code follows the headers at this offset, boot_entry first.
#define boot_code_offset 0x1000
#define boot_pe_section_alignment 0x1000
#define boot_pe_file_alignment 0x200

// Above the zero-initialised area lies the stack, and above that the heap.
#define boot_stack_size 0x1000
#define boot_heap_size 0x10000

// The kernel runs this far above the start of RAM, with the translation table just below it.
#define boot_kernel_text_offset 0x8000
#define boot_translation_table_size 0x4000

// A self-move puts the copy this far past the kernel's end, rounded down to the alignment.
#define boot_move_margin 0x900
#define boot_move_alignment 0x100

// What the EFI stub reserves for the kernel, counted from the same base as the text offset.
#define stub_kernel_reserve_offset 0x3000
#define stub_kernel_reserve_size 0x2000000

// The most that a kernel and its zero-initialised area may take together.
#define boot_kernel_room \
  (stub_kernel_reserve_offset + stub_kernel_reserve_size - boot_kernel_text_offset)
