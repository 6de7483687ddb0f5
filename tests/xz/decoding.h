// Drives the decoder the way a caller would.
#pragma once

#include <cstdint>

#include "tests/support/bytes.h"
#include "xz/types.h"

// How the buffers are handed over. One-call mode gets both whole.
struct Feed {
  xzd_mode mode;
  uint32_t input_piece = UINT32_MAX;
  uint32_t output_piece = UINT32_MAX;
  uint32_t window_limit = 0x10000;
};

struct Decoded {
  xzd_result result;
  Bytes output;
  size_t consumed;
};

// Both need a BootHeap, and stop after `room` bytes of output. Each piece is a host allocation of
// its own, so that the address sanitizer sees one byte too many on either side.
Decoded decode_stream(const Bytes& stream, size_t room, const Feed& feed);
Decoded decode_raw_chunks(const Bytes& chunks, size_t room, const Feed& feed);
