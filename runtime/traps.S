/* What libgcc's division and libfdt's stack protector expect to be linked with. */
#include "runtime/assembly.inc"

	.text

routine __aeabi_idiv0
global_label __aeabi_ldiv0
	b	boot_div_zero_trap
end_routine

routine __stack_chk_fail
	b	boot_overflow_trap
end_routine

/* See runtime/stack_guard.h. The slot is pointed at itself: any steady, readable word will do.
 * Needs no stack. Destroys r0. */
routine runtime_stack_guard_init
	running_address r0, runtime_stack_guard_slot
	str	r0, [r0]
	return
end_routine
