#pragma once

// Must run before the first call into libfdt. That library is built with a stack protector, and
// finds the guard value through an absolute address in a slot that the file leaves zero.
extern "C" void runtime_stack_guard_init();
