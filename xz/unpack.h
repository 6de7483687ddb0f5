// The decompressor as the rest of the image sees it: one call, from memory to memory.
#pragma once

#include <cstdint>

// Told why decoding failed, in one line without a line end. Need not return.
using xzd_error_fn = void (*)(const char* message);

// Decodes the .xz stream at `in` to `out`, which must have room for all of it. `in_size` may reach
// past the stream's end. Returns 0, or -1 after calling `error_fn`. Works on the boot heap, and
// has given everything back before it returns or reports.
int xzd_unpack_buffer(const uint8_t* in, uint32_t in_size, uint8_t* out, xzd_error_fn error_fn);
