// The .xz container: stream header, blocks, index and footer, with all their checks.
//
// Accepts one stream whose check is CRC32 or none and whose blocks are LZMA2, alone or behind the
// ARM branch filter. Nothing after the stream's footer is read.
#pragma once

#include <cstdint>

#include "xz/chunk_state.h"
#include "xz/filter.h"
#include "xz/types.h"

enum class xzd_stream_phase : uint32_t {
  stream_header,
  block_start,
  block_header,
  block_data,
  block_alignment,
  block_check,
  index_records,
  index_alignment,
  index_crc32,
  stream_footer,
};

enum class xzd_index_phase : uint32_t { record_count, unpadded_size, uncompressed_size };

// A digest of a list of block sizes, so that the blocks can be compared with the index without
// keeping either list. It is hashed as it lies in memory.
struct xzd_summary {
  uint64_t unpadded_total;
  uint64_t uncompressed_total;
  uint32_t chain_crc;
  uint32_t zero;

  bool operator==(const xzd_summary&) const = default;
};
static_assert(sizeof(xzd_summary) == 24);

struct xzd_stream_state {
  xzd_stream_phase phase;
  uint32_t bit_offset;  // Progress through a multibyte integer or a CRC32 field.
  uint64_t varint_value;
  uint32_t input_mark;  // Where this call's share of the block data or of the index begins.
  uint32_t output_mark;
  uint32_t running_crc;  // Of the current block's output, and later of the index.
  uint32_t check_type;
  xzd_mode mode;
  bool stalled;  // The previous call moved nothing.

  // The current block. A size that its header does not declare is all ones.
  uint64_t declared_compressed;
  uint64_t declared_uncompressed;
  uint32_t header_size;
  uint64_t block_compressed;
  uint64_t block_uncompressed;

  uint64_t block_count;
  xzd_summary block_summary;

  xzd_index_phase index_phase;
  uint64_t index_size;  // Without the index's CRC32.
  uint64_t index_records_left;
  xzd_summary index_summary;

  // Collects a header or the footer, so that no parser has to resume inside one.
  uint32_t staging_pos;
  uint32_t staging_size;
  uint8_t staging[1024];

  xzd_chunk_state* chunk;
  xzd_filter_state* filter;
  bool filter_active;

  xzd_result outcome;  // The result that ended the stream; needs_more until then.
};

// Makes a decoder on the boot heap, or returns null and keeps nothing. `window_limit` is the
// largest dictionary to accept; one-call mode ignores it, and a fixed window is that large.
[[nodiscard]] xzd_stream_state* xzd_create(xzd_mode mode, uint32_t window_limit);

// Gives back all that the decoder took from the boot heap.
void xzd_destroy(xzd_stream_state& state);

// Prepares for a new stream.
void xzd_stream_reset(xzd_stream_state& state);

// Decodes as far as the buffers allow. xzd_crc32_table must have been built.
//
// One-call mode: every call starts afresh and must reach the end. Input that runs out is corrupt,
// output that runs out is no_progress, and any failure puts both positions back.
//
// Other modes: needs_more asks for another call, and the second call in a row that moves nothing
// gives no_progress. The end or an error is repeated by every call until xzd_stream_reset.
[[nodiscard]] xzd_result xzd_stream_decode(xzd_stream_state& state, xzd_buffers& buffers);
