#pragma once

#include <cstdint>

// Makes the first `code_size` bytes of a region read-only and executable, and the rest of its
// `size` bytes non-executable. Does nothing on firmware without the memory-attribute protocol, and
// stops with a warning at the first failure.
void stub_image_memory_protect(uint32_t base, uint32_t size, uint32_t code_size);
