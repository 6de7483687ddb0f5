// The ARM branch filter. The encoder rewrote the target of every BL instruction as an offset from
// the start of the block, which compresses better; this stage makes them relative again.
#pragma once

#include <cstdint>

#include "xz/chunk_state.h"
#include "xz/types.h"

constexpr uint8_t xzd_arm_filter_id = 0x07;
constexpr uint32_t xzd_holding_size = 16;

struct xzd_filter_state {
  uint32_t filter_id;
  xzd_result last_result;  // Of the chunk decoder: the data may end while bytes are still held.
  bool one_call;
  uint32_t position;  // Offset in the block of the next byte to convert.

  // The caller's output, while the chunk decoder is writing to `held`.
  uint8_t* saved_output;
  uint32_t saved_output_pos;
  uint32_t saved_output_size;

  // First `held_ready` converted bytes that wait for room, then the start of an instruction.
  uint32_t held_ready;
  uint32_t held_size;
  uint8_t held[xzd_holding_size];
};

// Prepares for a block that uses the filter.
void xzd_filter_reset(xzd_filter_state& filter);

// Converts in place the whole instructions among `size` bytes that stand at `filter.position` in
// the block. Returns how many bytes that covers; the caller advances the position.
uint32_t xzd_arm_bl_convert(const xzd_filter_state& filter, uint8_t* bytes, uint32_t size);

// Stands in for xzd_chunk_decode, with the same results, and converts what it decodes. In one-call
// mode the output is still the window, so nothing is converted until the block has ended.
[[nodiscard]] xzd_result xzd_filter_stage_run(xzd_filter_state& filter, xzd_chunk_state& chunk,
                                              xzd_buffers& buffers);
