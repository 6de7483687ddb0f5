// The LZMA2 chunk decoder: reads a block's stored and LZMA chunks and keeps the window.
#pragma once

#include <cstdint>

#include "xz/chunk_state.h"
#include "xz/types.h"

// Prepares for a block with the given dictionary size. Returns needs_more when ready, or
// window_over_limit or out_of_memory when a decoder with a window of its own cannot hold one.
[[nodiscard]] xzd_result xzd_chunk_reset(xzd_chunk_state& chunk, uint32_t dictionary_size);

// Decodes as far as the buffers allow, and can resume at any byte of either. Returns needs_more,
// corrupt, or end with `input_pos` just past the end marker and all output delivered.
//
// In one-call mode the window lives in the output, so every call must be given the same area.
[[nodiscard]] xzd_result xzd_chunk_decode(xzd_chunk_state& chunk, xzd_buffers& buffers);
