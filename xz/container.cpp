#include "xz/container.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/byte_order.h"
#include "xz/chunk.h"
#include "xz/crc32.h"
#include "xz/heap.h"

namespace {

using enum xzd_result;
using phase = xzd_stream_phase;

constexpr uint8_t header_magic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t footer_magic[] = {'Y', 'Z'};
constexpr uint32_t header_and_footer_size = 12;
constexpr uint32_t crc32_size = 4;
constexpr uint32_t check_crc32 = 1;

constexpr uint8_t block_flag_two_filters = 0x01;
constexpr uint8_t block_flags_unsupported = 0x3E;
constexpr uint8_t block_flag_compressed_size = 0x40;
constexpr uint8_t block_flag_uncompressed_size = 0x80;
constexpr uint64_t undeclared = UINT64_MAX;

constexpr uint8_t lzma2_filter_id = 0x21;
constexpr uint8_t largest_dictionary_property = 39;

xzd_step enter(xzd_stream_state& state, phase next) {
  state.phase = next;
  return xzd_go_on;
}

bool crc32_matches(const uint8_t* bytes, uint32_t length, const uint8_t* stored) {
  return xzd_crc32_update(bytes, length, 0) == load_le32(stored);
}

// Gathers input until `staging_size` bytes are staged. Then rewinds `staging_pos` and returns true.
bool xzd_fill_staging(xzd_stream_state& state, xzd_buffers& buffers) {
  const uint32_t count = std::min(xzd_input_left(buffers), state.staging_size - state.staging_pos);
  memcpy(state.staging + state.staging_pos, buffers.input + buffers.input_pos, count);
  buffers.input_pos += count;
  state.staging_pos += count;
  if (state.staging_pos < state.staging_size) return false;
  state.staging_pos = 0;
  return true;
}

// Continues a multibyte integer in `varint_value`. Returns end when it is complete, needs_more when
// the bytes ran out first, and corrupt when it exceeds 63 bits or has a shorter encoding.
xzd_result xzd_read_varint(xzd_stream_state& state, const uint8_t* bytes, uint32_t& position,
                           uint32_t size) {
  if (state.bit_offset == 0) state.varint_value = 0;
  while (position < size) {
    const uint8_t byte = bytes[position++];
    state.varint_value |= uint64_t{byte & 0x7FU} << state.bit_offset;
    if (byte < 0x80) {
      if (byte == 0 && state.bit_offset != 0) return corrupt;
      state.bit_offset = 0;
      return end;
    }
    state.bit_offset += 7;
    if (state.bit_offset == 63) return corrupt;
  }
  return needs_more;
}

// Compares the next four input bytes with `running_crc`, which then starts afresh.
xzd_step verify_running_crc(xzd_stream_state& state, xzd_buffers& buffers) {
  for (; state.bit_offset < 32; state.bit_offset += 8) {
    if (xzd_input_left(buffers) == 0) return needs_more;
    const auto expected = static_cast<uint8_t>(state.running_crc >> state.bit_offset);
    if (buffers.input[buffers.input_pos++] != expected) return corrupt;
  }
  state.running_crc = 0;
  state.bit_offset = 0;
  return xzd_go_on;
}

void chain(xzd_summary& summary) {
  const auto* image = reinterpret_cast<const uint8_t*>(&summary);
  summary.chain_crc = xzd_crc32_update(image, sizeof summary, summary.chain_crc);
}

xzd_step read_stream_header(xzd_stream_state& state, xzd_buffers& buffers) {
  if (!xzd_fill_staging(state, buffers)) return needs_more;
  if (memcmp(state.staging, header_magic, sizeof header_magic) != 0) return not_xz;

  const uint8_t* flags = state.staging + sizeof header_magic;
  if (!crc32_matches(flags, 2, flags + 2)) return corrupt;
  if (flags[0] != 0 || flags[1] > check_crc32) return unsupported;
  state.check_type = flags[1];
  return enter(state, phase::block_start);
}

// The next byte is the size of a block header, or 0 where the index begins.
xzd_step read_block_start(xzd_stream_state& state, xzd_buffers& buffers) {
  if (xzd_input_left(buffers) == 0) return needs_more;
  const uint32_t byte = buffers.input[buffers.input_pos];
  if (byte == 0) {
    state.input_mark = buffers.input_pos++;
    return enter(state, phase::index_records);
  }
  state.header_size = state.staging_size = (byte + 1) * 4;
  state.staging_pos = 0;
  return enter(state, phase::block_header);
}

uint32_t header_bytes_left(const xzd_stream_state& state) {
  return state.staging_size - state.staging_pos;
}

uint8_t take_header_byte(xzd_stream_state& state) { return state.staging[state.staging_pos++]; }

bool parse_declared_size(xzd_stream_state& state, bool present, uint64_t& size) {
  size = undeclared;
  if (!present) return true;
  if (xzd_read_varint(state, state.staging, state.staging_pos, state.staging_size) != end) {
    return false;
  }
  size = state.varint_value;
  return true;
}

// Each filter is named by its id and the size of its properties, which follow.
xzd_step parse_filter_chain(xzd_stream_state& state) {
  if (state.filter_active) {
    if (header_bytes_left(state) < 2) return unsupported;
    if (take_header_byte(state) != xzd_arm_filter_id) return unsupported;
    xzd_filter_reset(*state.filter);
    if (take_header_byte(state) != 0) return unsupported;
  }

  if (header_bytes_left(state) < 2) return corrupt;
  if (take_header_byte(state) != lzma2_filter_id) return unsupported;
  if (take_header_byte(state) != 1) return unsupported;
  if (header_bytes_left(state) < 1) return corrupt;
  const uint32_t property = take_header_byte(state);
  if (property > largest_dictionary_property) return unsupported;

  const uint32_t dictionary_size = (2 + (property & 1)) << (property / 2 + 11);
  const xzd_result result = xzd_chunk_reset(*state.chunk, dictionary_size);
  if (result != needs_more) return result;
  return xzd_go_on;
}

xzd_step read_block_header(xzd_stream_state& state, xzd_buffers& buffers) {
  if (!xzd_fill_staging(state, buffers)) return needs_more;
  state.staging_size -= crc32_size;
  if (!crc32_matches(state.staging, state.staging_size, state.staging + state.staging_size)) {
    return corrupt;
  }

  state.staging_pos = 1;
  const uint8_t flags = take_header_byte(state);
  if ((flags & block_flags_unsupported) != 0) return unsupported;
  if (!parse_declared_size(state, flags & block_flag_compressed_size, state.declared_compressed) ||
      !parse_declared_size(state, flags & block_flag_uncompressed_size,
                           state.declared_uncompressed)) {
    return corrupt;
  }
  state.filter_active = (flags & block_flag_two_filters) != 0;
  if (const xzd_step result = parse_filter_chain(state)) return result;
  while (header_bytes_left(state) > 0) {
    if (take_header_byte(state) != 0) return unsupported;
  }

  state.staging_pos = 0;
  state.block_compressed = state.block_uncompressed = 0;
  return enter(state, phase::block_data);
}

xzd_step finish_block_data(xzd_stream_state& state) {
  const auto differs = [](uint64_t declared, uint64_t counted) {
    return declared != undeclared && declared != counted;
  };
  if (differs(state.declared_compressed, state.block_compressed) ||
      differs(state.declared_uncompressed, state.block_uncompressed)) {
    return corrupt;
  }

  const uint32_t check_size = state.check_type == check_crc32 ? crc32_size : 0;
  state.block_summary.unpadded_total += state.header_size + state.block_compressed + check_size;
  state.block_summary.uncompressed_total += state.block_uncompressed;
  chain(state.block_summary);
  ++state.block_count;
  return enter(state, phase::block_alignment);
}

xzd_step read_block_data(xzd_stream_state& state, xzd_buffers& buffers) {
  state.input_mark = buffers.input_pos;
  state.output_mark = buffers.output_pos;
  const xzd_result result = state.filter_active
                                ? xzd_filter_stage_run(*state.filter, *state.chunk, buffers)
                                : xzd_chunk_decode(*state.chunk, buffers);

  const uint32_t produced = buffers.output_pos - state.output_mark;
  state.block_compressed += buffers.input_pos - state.input_mark;
  state.block_uncompressed += produced;
  if (state.block_compressed > state.declared_compressed ||
      state.block_uncompressed > state.declared_uncompressed) {
    return corrupt;
  }
  if (state.check_type == check_crc32) {
    state.running_crc =
        xzd_crc32_update(buffers.output + state.output_mark, produced, state.running_crc);
  }
  return result == end ? finish_block_data(state) : result;
}

xzd_step read_block_alignment(xzd_stream_state& state, xzd_buffers& buffers) {
  for (; state.block_compressed % 4 != 0; ++state.block_compressed) {
    if (xzd_input_left(buffers) == 0) return needs_more;
    if (buffers.input[buffers.input_pos++] != 0) return corrupt;
  }
  return enter(state, phase::block_check);
}

xzd_step read_block_check(xzd_stream_state& state, xzd_buffers& buffers) {
  if (state.check_type == check_crc32) {
    if (const xzd_step result = verify_running_crc(state, buffers)) return result;
  }
  return enter(state, phase::block_start);
}

// Adds this call's share of the index to its size and its CRC32. Runs once per call at most.
void xzd_index_account(xzd_stream_state& state, const xzd_buffers& buffers) {
  const uint32_t count = buffers.input_pos - state.input_mark;
  state.index_size += count;
  state.running_crc = xzd_crc32_update(buffers.input + state.input_mark, count, state.running_crc);
}

xzd_step read_index_integer(xzd_stream_state& state, xzd_buffers& buffers) {
  const xzd_result result =
      xzd_read_varint(state, buffers.input, buffers.input_pos, buffers.input_size);
  if (result != end) {
    xzd_index_account(state, buffers);
    return result;
  }

  switch (state.index_phase) {
    case xzd_index_phase::record_count:
      state.index_records_left = state.varint_value;
      if (state.index_records_left != state.block_count) return corrupt;
      break;
    case xzd_index_phase::unpadded_size:
      state.index_summary.unpadded_total += state.varint_value;
      state.index_phase = xzd_index_phase::uncompressed_size;
      return xzd_go_on;
    case xzd_index_phase::uncompressed_size:
      state.index_summary.uncompressed_total += state.varint_value;
      chain(state.index_summary);
      --state.index_records_left;
      break;
  }
  state.index_phase = xzd_index_phase::unpadded_size;
  return state.index_records_left == 0 ? enter(state, phase::index_alignment) : xzd_go_on;
}

xzd_step read_index_alignment(xzd_stream_state& state, xzd_buffers& buffers) {
  while ((state.index_size + (buffers.input_pos - state.input_mark)) % 4 != 0) {
    if (xzd_input_left(buffers) == 0) {
      xzd_index_account(state, buffers);
      return needs_more;
    }
    if (buffers.input[buffers.input_pos++] != 0) return corrupt;
  }
  xzd_index_account(state, buffers);
  if (state.block_summary != state.index_summary) return corrupt;
  return enter(state, phase::index_crc32);
}

xzd_step read_index_crc32(xzd_stream_state& state, xzd_buffers& buffers) {
  if (const xzd_step result = verify_running_crc(state, buffers)) return result;
  state.staging_size = header_and_footer_size;
  return enter(state, phase::stream_footer);
}

xzd_step read_stream_footer(xzd_stream_state& state, xzd_buffers& buffers) {
  if (!xzd_fill_staging(state, buffers)) return needs_more;
  const uint8_t* backward_size = state.staging + crc32_size;
  const uint8_t* flags = backward_size + 4;
  const uint8_t* magic = flags + 2;

  if (memcmp(magic, footer_magic, sizeof footer_magic) != 0) return corrupt;
  if (!crc32_matches(backward_size, 6, state.staging)) return corrupt;
  // The field counts the index's words less one, and `index_size` leaves out the last word.
  if (state.index_size / 4 != load_le32(backward_size)) return corrupt;
  if (flags[0] != 0 || flags[1] != state.check_type) return corrupt;
  return end;
}

xzd_step run_phase(xzd_stream_state& state, xzd_buffers& buffers) {
  switch (state.phase) {
    case phase::stream_header: return read_stream_header(state, buffers);
    case phase::block_start: return read_block_start(state, buffers);
    case phase::block_header: return read_block_header(state, buffers);
    case phase::block_data: return read_block_data(state, buffers);
    case phase::block_alignment: return read_block_alignment(state, buffers);
    case phase::block_check: return read_block_check(state, buffers);
    case phase::index_records: return read_index_integer(state, buffers);
    case phase::index_alignment: return read_index_alignment(state, buffers);
    case phase::index_crc32: return read_index_crc32(state, buffers);
    case phase::stream_footer: return read_stream_footer(state, buffers);
  }
  return corrupt;
}

xzd_result run_phases(xzd_stream_state& state, xzd_buffers& buffers) {
  state.input_mark = buffers.input_pos;
  for (;;) {
    if (const xzd_step result = run_phase(state, buffers)) return *result;
  }
}

xzd_result decode_whole_stream(xzd_stream_state& state, xzd_buffers& buffers) {
  xzd_stream_reset(state);
  const xzd_buffers on_entry = buffers;
  xzd_result result = run_phases(state, buffers);
  if (result == needs_more) result = xzd_input_left(buffers) == 0 ? corrupt : no_progress;
  if (result != end) buffers = on_entry;
  return result;
}

xzd_result decode_piece(xzd_stream_state& state, xzd_buffers& buffers) {
  if (state.outcome != needs_more) return state.outcome;
  const xzd_buffers on_entry = buffers;
  state.outcome = run_phases(state, buffers);

  const bool stalled = state.outcome == needs_more && buffers.input_pos == on_entry.input_pos &&
                       buffers.output_pos == on_entry.output_pos;
  const bool stalled_before = std::exchange(state.stalled, stalled);
  return stalled && stalled_before ? no_progress : state.outcome;
}

template <typename T>
T* allocate(uint32_t size = sizeof(T)) {
  return static_cast<T*>(xzd_heap_alloc(static_cast<int32_t>(size)));
}

xzd_chunk_state* create_chunk_decoder(xzd_mode mode, uint32_t window_limit) {
  auto* chunk = allocate<xzd_chunk_state>();
  if (chunk == nullptr) return nullptr;
  chunk->window_mode = mode;
  chunk->window_limit = window_limit;
  chunk->window_allocated = 0;
  chunk->window = nullptr;
  if (mode != xzd_mode::fixed_window) return chunk;

  chunk->window = allocate<uint8_t>(window_limit);
  if (chunk->window != nullptr) return chunk;
  xzd_heap_release(chunk);
  return nullptr;
}

}  // namespace

xzd_stream_state* xzd_create(xzd_mode mode, uint32_t window_limit) {
  auto* state = allocate<xzd_stream_state>();
  if (state == nullptr) return nullptr;
  state->filter = allocate<xzd_filter_state>();
  state->chunk = state->filter != nullptr ? create_chunk_decoder(mode, window_limit) : nullptr;
  if (state->chunk == nullptr) {
    if (state->filter != nullptr) xzd_heap_release(state->filter);
    xzd_heap_release(state);
    return nullptr;
  }

  state->mode = mode;
  state->filter->one_call = mode == xzd_mode::one_call;
  xzd_stream_reset(*state);
  return state;
}

void xzd_destroy(xzd_stream_state& state) {
  if (state.mode != xzd_mode::one_call && state.chunk->window != nullptr) {
    xzd_heap_release(state.chunk->window);
  }
  xzd_heap_release(state.chunk);
  xzd_heap_release(state.filter);
  xzd_heap_release(&state);
}

void xzd_stream_reset(xzd_stream_state& state) {
  state.phase = phase::stream_header;
  state.outcome = needs_more;
  state.stalled = false;
  state.bit_offset = state.running_crc = 0;
  state.block_compressed = state.block_uncompressed = state.block_count = 0;
  state.index_phase = xzd_index_phase::record_count;
  state.index_size = state.index_records_left = 0;
  state.block_summary = state.index_summary = {};
  state.staging_pos = 0;
  state.staging_size = header_and_footer_size;
}

xzd_result xzd_stream_decode(xzd_stream_state& state, xzd_buffers& buffers) {
  return state.mode == xzd_mode::one_call ? decode_whole_stream(state, buffers)
                                          : decode_piece(state, buffers);
}
