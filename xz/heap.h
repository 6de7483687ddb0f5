// Hands out the memory from boot_heap_base to boot_heap_limit, front to back.
#pragma once

#include <cstdint>

// Returns an 8-byte-aligned block that ends below the limit (a limit of 0 stands for the top of
// the address space), or null. A negative size changes nothing; any other refusal also uses the
// heap up until its last block is released.
[[nodiscard]] void* xzd_heap_alloc(int32_t size);

// Gives a block back. Space is reclaimed only when no block is left, and then all at once.
void xzd_heap_release(void* block);
