/* A flat binary that starts with the section .start. */
__stack_chk_guard = 0;

SECTIONS
{
	.text 0 : { KEEP(*(.start)) *(.text .text.* .rodata .rodata.*) }
	.got : { runtime_stack_guard_slot = .; *(.got) *(.got.plt) }
	/DISCARD/ : { *(.ARM.exidx*) }
}
