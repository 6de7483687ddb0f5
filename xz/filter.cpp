/*
 * Runs the chunk decoder and turns the BL targets in its output back into relative ones. Output
 * normally goes straight to the caller's buffer and is converted there; up to three bytes of an
 * unfinished instruction move to `held` and are put in front of the next output. When the room
 * left is too small for that, the decoder writes into `held` instead, and later calls drain the
 * converted bytes before they decode more.
 */
#include "xz/filter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/address.h"
#include "runtime/byte_order.h"
#include "xz/chunk.h"

namespace {

using enum xzd_result;

constexpr uint32_t instruction_size = 4;
constexpr uint8_t bl_opcode = 0xEB;  // The top byte of an unconditional BL.
constexpr uint32_t pc_lead = 8;      // A branch is relative to its own address plus this.

// Moves converted bytes from the holding buffer to the output, as many as fit.
void xzd_filter_drain(xzd_filter_state& filter, xzd_buffers& buffers) {
  const uint32_t count = std::min(xzd_output_room(buffers), filter.held_ready);
  memcpy(buffers.output + buffers.output_pos, filter.held, count);
  buffers.output_pos += count;
  filter.held_ready -= count;
  filter.held_size -= count;
  // The two ranges can overlap, so memcpy would not do.
  memmove(filter.held, filter.held + count, filter.held_size);
}

uint32_t convert_next(xzd_filter_state& filter, uint8_t* bytes, uint32_t size) {
  const uint32_t converted = xzd_arm_bl_convert(filter, bytes, size);
  // Only whole instructions count, so the position stays a multiple of four.
  filter.position += converted;
  return converted;
}

// Decodes behind the held bytes in the caller's output, and takes an unfinished instruction back.
xzd_step decode_into_output(xzd_filter_state& filter, xzd_chunk_state& chunk,
                            xzd_buffers& buffers) {
  const uint32_t start = buffers.output_pos;
  memcpy(buffers.output + start, filter.held, filter.held_size);
  buffers.output_pos += filter.held_size;

  const xzd_result result = filter.last_result = xzd_chunk_decode(chunk, buffers);
  if (result == corrupt || (result == needs_more && filter.one_call)) return result;

  const uint32_t size = buffers.output_pos - start;
  const uint32_t converted = convert_next(filter, buffers.output + start, size);
  // A tail shorter than an instruction has nothing to convert and stays in the output.
  if (result == end) return end;

  // Tested before the tail is taken back, since that makes room by itself. If 10 bytes fill the
  // output, 8 are converted, 2 go to `held`, and the stage goes on with room for 2.
  const bool stopped_for_input = xzd_output_room(buffers) > 0;
  filter.held_size = size - converted;
  buffers.output_pos = start + converted;
  memcpy(filter.held, buffers.output + buffers.output_pos, filter.held_size);
  if (stopped_for_input) return needs_more;
  return xzd_go_on;
}

// Serves an output too small for the next instruction by completing it in the holding buffer.
xzd_result decode_into_held(xzd_filter_state& filter, xzd_chunk_state& chunk,
                            xzd_buffers& buffers) {
  filter.saved_output = std::exchange(buffers.output, filter.held);
  // New bytes land behind the partial instruction: with 2 held, up to 14 more fit.
  filter.saved_output_pos = std::exchange(buffers.output_pos, filter.held_size);
  filter.saved_output_size = std::exchange(buffers.output_size, xzd_holding_size);
  filter.last_result = xzd_chunk_decode(chunk, buffers);
  filter.held_size = buffers.output_pos;
  buffers.output = filter.saved_output;
  buffers.output_pos = filter.saved_output_pos;
  buffers.output_size = filter.saved_output_size;
  if (filter.last_result == corrupt) return corrupt;

  filter.held_ready = convert_next(filter, filter.held, filter.held_size);
  if (filter.last_result == end) filter.held_ready = filter.held_size;
  xzd_filter_drain(filter, buffers);
  // The end is withheld while converted bytes wait; the drain in a later call reports it.
  return filter.held_ready > 0 ? needs_more : filter.last_result;
}

}  // namespace

void xzd_filter_reset(xzd_filter_state& filter) {
  filter.filter_id = xzd_arm_filter_id;
  filter.last_result = needs_more;
  filter.position = filter.held_ready = filter.held_size = 0;
}

uint32_t xzd_arm_bl_convert(const xzd_filter_state& filter, uint8_t* bytes, uint32_t size) {
  const uint32_t whole = align_down(size, instruction_size);
  const uint32_t first_pc = filter.position + pc_lead;
#pragma GCC unroll 2
  for (uint8_t* word = bytes; word != bytes + whole; word += instruction_size) {
    if (word[3] == bl_opcode) [[unlikely]] {
      const uint32_t pc = first_pc + static_cast<uint32_t>(word - bytes);
      // At position 0x100, a target of 0x50 in the second word gives 0x50 - 0x10C / 4 = 0x0D. A
      // borrow may spoil the top byte, which is therefore not written back.
      const uint32_t offset = load_le32(word) - pc / instruction_size;
      word[0] = static_cast<uint8_t>(offset);
      word[1] = static_cast<uint8_t>(offset >> 8);
      word[2] = static_cast<uint8_t>(offset >> 16);
    }
  }
  return whole;
}

xzd_result xzd_filter_stage_run(xzd_filter_state& filter, xzd_chunk_state& chunk,
                                xzd_buffers& buffers) {
  if (filter.held_ready > 0) {
    xzd_filter_drain(filter, buffers);
    if (filter.held_ready > 0) return needs_more;
    if (filter.last_result == end) return end;
  }
  // Held bytes need room for themselves and at least one more. With none held, the decoder runs
  // even if the output is full.
  if (filter.held_size == 0 || filter.held_size < xzd_output_room(buffers)) {
    if (const xzd_step result = decode_into_output(filter, chunk, buffers)) return *result;
  }
  if (xzd_output_room(buffers) == 0) return filter.last_result;
  return decode_into_held(filter, chunk, buffers);
}
