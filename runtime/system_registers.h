// Reads of the processor's state. Host tests supply their own.
#pragma once

#include <cstdint>

extern "C" {
uint32_t runtime_read_cpsr();
uint32_t runtime_read_sctlr();
uint32_t runtime_read_hsctlr();    // Only in HYP mode.
uint32_t runtime_read_id_mmfr0();  // Only from ARMv7 on.
}
