/* See runtime/system_registers.h. */
#include "runtime/assembly.inc"

	.text

routine runtime_read_cpsr
	mrs	r0, cpsr
	return
end_routine

routine runtime_read_sctlr
	read_cp15	r0, SCTLR
	return
end_routine

routine runtime_read_hsctlr
	read_cp15	r0, HSCTLR
	return
end_routine

routine runtime_read_id_mmfr0
	read_cp15	r0, ID_MMFR0
	return
end_routine
