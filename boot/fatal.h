// How the start-up side stops. These need only a stack, so they work before the fix-up too.
#pragma once

extern "C" {

// Writes `message` to the console and halts, with caches and interrupt masks as they are.
[[noreturn]] void boot_fatal(const char* message);

// Where the run-time division routines go with a divisor of 0.
[[noreturn]] void boot_div_zero_trap();

// Where a routine goes that has found a buffer overrun. `name` is not read.
[[noreturn]] void boot_overflow_trap(const char* name);
}
