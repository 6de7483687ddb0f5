// Checks the start-up code's guess at the start of RAM against the bootloader's device tree.
#pragma once

#include <cstdint>

// Returns `guess` when a memory bank holds it and /chosen does not narrow the usable range, or
// when `blob` is null, a tag list or a tree in which no usable memory can be read. Otherwise
// returns the lowest usable address below 4 GiB, rounded up to 2 MiB.
//
// Runs before the image is relocated, so it has no data but its stack.
extern "C" uint32_t dtprep_find_memory_start(uint32_t guess, const void* blob);
