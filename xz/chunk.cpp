#include "xz/chunk.h"

#include <algorithm>
#include <cstring>

#include "xz/heap.h"
#include "xz/lzma.h"

namespace {

using enum xzd_result;
using phase = xzd_chunk_phase;

// A chunk's control byte. Each LZMA value starts a range, and resets all that the one before does.
constexpr uint8_t control_end = 0x00;
constexpr uint8_t control_stored_new_window = 0x01;
constexpr uint8_t control_stored = 0x02;
constexpr uint8_t control_lzma = 0x80;
constexpr uint8_t control_lzma_new_state = 0xA0;
constexpr uint8_t control_lzma_new_properties = 0xC0;
constexpr uint8_t control_lzma_new_window = 0xE0;
constexpr uint8_t control_size_bits = 0x1F;

constexpr uint32_t range_start_bytes = 5;

bool has_own_window(const xzd_chunk_state& chunk) {
  return chunk.window_mode != xzd_mode::one_call;
}

void reset_window(xzd_chunk_state& chunk, const xzd_buffers& buffers) {
  chunk.need_window_reset = false;
  chunk.need_props = true;
  if (!has_own_window(chunk)) {
    chunk.window = buffers.output + buffers.output_pos;
    chunk.window_end = xzd_output_room(buffers);
  }
  chunk.window_start = chunk.window_pos = chunk.window_full = chunk.window_stop = 0;
}

void reset_range_decoder(xzd_chunk_state& chunk) {
  chunk.range = UINT32_MAX;
  chunk.code = 0;
  chunk.init_left = range_start_bytes;
}

void reset_state(xzd_chunk_state& chunk) {
  xzd_lzma_reset(chunk);
  reset_range_decoder(chunk);
}

// Hands the window's new bytes to the caller. Returns how many there were.
uint32_t deliver(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  const uint32_t count = chunk.window_pos - chunk.window_start;
  if (has_own_window(chunk)) {
    memcpy(buffers.output + buffers.output_pos, chunk.window + chunk.window_start, count);
    if (chunk.window_pos == chunk.window_end) chunk.window_pos = 0;
  }
  chunk.window_start = chunk.window_pos;
  buffers.output_pos += count;
  return count;
}

// How many bytes may be written before the window wraps or the output is full.
uint32_t window_room(const xzd_chunk_state& chunk, const xzd_buffers& buffers) {
  return std::min(chunk.window_end - chunk.window_pos, xzd_output_room(buffers));
}

xzd_step read_control(xzd_chunk_state& chunk, const xzd_buffers& buffers, uint8_t control) {
  if (control == control_end) return end;
  if (control == control_stored_new_window || control >= control_lzma_new_window) {
    reset_window(chunk, buffers);
  }
  if (chunk.need_window_reset) return corrupt;

  if (control < control_lzma) {
    if (control > control_stored) return corrupt;
    chunk.chunk_phase = phase::compressed_size_high;
    chunk.next_phase = phase::stored_copy;
    return xzd_go_on;
  }

  if (control >= control_lzma_new_properties) {
    chunk.need_props = false;
    chunk.next_phase = phase::properties;
  } else {
    if (chunk.need_props) return corrupt;
    if (control >= control_lzma_new_state) reset_state(chunk);
    chunk.next_phase = phase::range_start;
  }
  chunk.uncompressed_left = static_cast<uint32_t>(control & control_size_bits) << 16;
  chunk.chunk_phase = phase::uncompressed_size_high;
  return xzd_go_on;
}

// The byte is (pb * 5 + lp) * 9 + lc. ARMv4 has no division, and subtracting is short enough.
xzd_step read_properties(xzd_chunk_state& chunk, uint32_t byte) {
  uint32_t pb = 0;
  uint32_t lp = 0;
  for (; byte >= 5 * 9; byte -= 5 * 9) ++pb;
  for (; byte >= 9; byte -= 9) ++lp;
  if (pb > xzd_max_position_bits || byte + lp > xzd_max_literal_bits) return corrupt;

  chunk.lc = byte;
  chunk.lp_mask = (1U << lp) - 1;
  chunk.pb_mask = (1U << pb) - 1;
  reset_state(chunk);
  chunk.chunk_phase = phase::range_start;
  if (chunk.compressed_left < range_start_bytes) return corrupt;
  return xzd_go_on;
}

// Takes the next byte of a chunk's header. Sizes are big-endian and stored less one.
xzd_step read_header_byte(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  const uint8_t byte = buffers.input[buffers.input_pos++];
  switch (chunk.chunk_phase) {
    case phase::uncompressed_size_high:
      chunk.uncompressed_left += uint32_t{byte} << 8;
      chunk.chunk_phase = phase::uncompressed_size_low;
      return xzd_go_on;
    case phase::uncompressed_size_low:
      chunk.uncompressed_left += byte + 1U;
      chunk.chunk_phase = phase::compressed_size_high;
      return xzd_go_on;
    case phase::compressed_size_high:
      chunk.compressed_left = uint32_t{byte} << 8;
      chunk.chunk_phase = phase::compressed_size_low;
      return xzd_go_on;
    case phase::compressed_size_low:
      chunk.compressed_left += byte + 1U;
      chunk.chunk_phase = chunk.next_phase;
      return xzd_go_on;
    case phase::properties: return read_properties(chunk, byte);
    default: return read_control(chunk, buffers, byte);
  }
}

xzd_step start_range_decoder(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  if (chunk.compressed_left < range_start_bytes) return corrupt;
  for (; chunk.init_left > 0; --chunk.init_left) {
    if (xzd_input_left(buffers) == 0) return needs_more;
    chunk.code = chunk.code << 8 | buffers.input[buffers.input_pos++];
  }
  chunk.compressed_left -= range_start_bytes;
  chunk.chunk_phase = phase::lzma_data;
  return xzd_go_on;
}

// Runs the LZMA decoder and charges what it read to the chunk. Returns false for corrupt data.
bool run_lzma(xzd_chunk_state& chunk, const uint8_t* source, uint32_t pos, uint32_t limit) {
  chunk.source = source;
  chunk.source_pos = pos;
  chunk.source_limit = limit;
  if (!xzd_lzma_symbols(chunk)) return false;

  const uint32_t used = chunk.source_pos - pos;
  if (used > chunk.compressed_left) return false;
  chunk.compressed_left -= used;
  return true;
}

// Decodes from the staged bytes, topped up with input. The top-up counts as consumed only as far
// as the decoder read into it, or when it is still too little to decode from.
bool decode_staged(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  const uint32_t old_size = chunk.staged_size;
  const uint32_t size = std::min({2 * xzd_input_margin, chunk.compressed_left,
                                  old_size + std::min(xzd_input_left(buffers), xzd_staging_size)});
  memcpy(chunk.staged + old_size, buffers.input + buffers.input_pos, size - old_size);

  const bool chunk_ends_here = size == chunk.compressed_left;
  if (chunk_ends_here) {
    memset(chunk.staged + size, 0, xzd_staging_size - size);
  } else if (size < xzd_input_margin) {
    chunk.staged_size = size;
    buffers.input_pos += size - old_size;
    return true;
  }
  if (!run_lzma(chunk, chunk.staged, 0, chunk_ends_here ? size : size - xzd_input_margin)) {
    return false;
  }

  const uint32_t used = chunk.source_pos;
  if (used < old_size) {
    chunk.staged_size -= used;
    memmove(chunk.staged, chunk.staged + used, chunk.staged_size);
  } else {
    chunk.staged_size = 0;
    buffers.input_pos += used - old_size;
  }
  return true;
}

// Decodes straight from the input while a margin of it is left, and stages what remains after.
bool decode_direct(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  if (xzd_input_left(buffers) >= xzd_input_margin) {
    const uint32_t span =
        std::min(chunk.compressed_left, xzd_input_left(buffers) - xzd_input_margin);
    if (!run_lzma(chunk, buffers.input, buffers.input_pos, buffers.input_pos + span)) return false;
    buffers.input_pos = chunk.source_pos;
  }
  if (xzd_input_left(buffers) < xzd_input_margin) {
    chunk.staged_size = std::min(xzd_input_left(buffers), chunk.compressed_left);
    memcpy(chunk.staged, buffers.input + buffers.input_pos, chunk.staged_size);
    buffers.input_pos += chunk.staged_size;
  }
  return true;
}

xzd_step decode_lzma_pass(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  chunk.window_stop =
      chunk.window_pos + std::min(window_room(chunk, buffers), chunk.uncompressed_left);
  if (chunk.staged_size != 0 || chunk.compressed_left == 0) {
    if (!decode_staged(chunk, buffers)) return corrupt;
  }
  if (chunk.staged_size == 0 && !decode_direct(chunk, buffers)) return corrupt;
  chunk.uncompressed_left -= deliver(chunk, buffers);

  if (chunk.uncompressed_left == 0) {
    if (chunk.compressed_left != 0 || chunk.pending_len != 0 || chunk.code != 0) return corrupt;
    reset_range_decoder(chunk);
    chunk.chunk_phase = phase::control;
    return xzd_go_on;
  }
  const bool starved = xzd_input_left(buffers) == 0 && chunk.staged_size < chunk.compressed_left;
  if (starved || xzd_output_room(buffers) == 0) return needs_more;
  return xzd_go_on;
}

xzd_step copy_stored_pass(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  if (xzd_output_room(buffers) == 0) return needs_more;
  const uint32_t count =
      std::min({window_room(chunk, buffers), xzd_input_left(buffers), chunk.compressed_left});
  memmove(chunk.window + chunk.window_pos, buffers.input + buffers.input_pos, count);
  buffers.input_pos += count;
  chunk.window_pos += count;
  chunk.window_full = std::max(chunk.window_full, chunk.window_pos);

  chunk.compressed_left -= deliver(chunk, buffers);
  if (chunk.compressed_left == 0) chunk.chunk_phase = phase::control;
  return xzd_go_on;
}

xzd_step run_phase(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  // Only LZMA data can go on without input: from staged bytes or a pending match.
  if (chunk.chunk_phase == phase::lzma_data) return decode_lzma_pass(chunk, buffers);
  if (xzd_input_left(buffers) == 0) return needs_more;
  if (chunk.chunk_phase == phase::stored_copy) return copy_stored_pass(chunk, buffers);
  if (chunk.chunk_phase == phase::range_start) return start_range_decoder(chunk, buffers);
  return read_header_byte(chunk, buffers);
}

bool grow_window(xzd_chunk_state& chunk, uint32_t size) {
  if (chunk.window != nullptr) xzd_heap_release(chunk.window);
  chunk.window = static_cast<uint8_t*>(xzd_heap_alloc(static_cast<int32_t>(size)));
  chunk.window_allocated = chunk.window != nullptr ? size : 0;
  return chunk.window != nullptr;
}

}  // namespace

xzd_result xzd_chunk_reset(xzd_chunk_state& chunk, uint32_t dictionary_size) {
  chunk.window_size = dictionary_size;
  if (has_own_window(chunk)) {
    if (dictionary_size > chunk.window_limit) return window_over_limit;
    chunk.window_end = dictionary_size;
  }
  if (chunk.window_mode == xzd_mode::window_on_demand && dictionary_size > chunk.window_allocated) {
    if (!grow_window(chunk, dictionary_size)) return out_of_memory;
  }
  chunk.chunk_phase = phase::control;
  chunk.need_window_reset = true;
  chunk.staged_size = 0;
  return needs_more;
}

xzd_result xzd_chunk_decode(xzd_chunk_state& chunk, xzd_buffers& buffers) {
  for (;;) {
    if (const xzd_step result = run_phase(chunk, buffers)) return *result;
  }
}
