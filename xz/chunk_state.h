// The record that the LZMA2 chunk decoder and the LZMA decoder work on together.
#pragma once

#include <cstdint>

#include "xz/types.h"

// The most input that the longest symbol (20 bytes) and a run's last normalisation can take. With
// that much in hand, the LZMA decoder need not watch for the end of its input inside a symbol.
constexpr uint32_t xzd_input_margin = 21;

// Two margins' worth of gathered input, and a third of zeros behind a chunk's last byte.
constexpr uint32_t xzd_staging_size = 3 * xzd_input_margin;

constexpr uint32_t xzd_lzma_states = 12;
constexpr uint32_t xzd_max_position_bits = 4;  // pb
constexpr uint32_t xzd_max_literal_bits = 4;   // lc + lp
constexpr uint32_t xzd_position_states = 1 << xzd_max_position_bits;

// The chance that the next bit is 0, in 2048ths.
using xzd_probability = uint16_t;

struct xzd_length_coder {
  xzd_probability choice;
  xzd_probability choice2;
  xzd_probability low[xzd_position_states][8];
  xzd_probability mid[xzd_position_states][8];
  xzd_probability high[256];
};

struct xzd_probabilities {
  xzd_probability is_match[xzd_lzma_states][xzd_position_states];
  xzd_probability is_rep[xzd_lzma_states];
  xzd_probability is_rep0[xzd_lzma_states];
  xzd_probability is_rep1[xzd_lzma_states];
  xzd_probability is_rep2[xzd_lzma_states];
  xzd_probability is_rep0_long[xzd_lzma_states][xzd_position_states];
  xzd_probability dist_slot[4][64];
  xzd_probability dist_special[114];
  xzd_probability dist_align[16];
  xzd_length_coder match_len_coder;
  xzd_length_coder rep_len_coder;
  xzd_probability literal[1 << xzd_max_literal_bits][768];
};
static_assert(sizeof(xzd_probabilities) == 14'134 * sizeof(xzd_probability));

enum class xzd_chunk_phase : uint32_t {
  control,
  uncompressed_size_high,
  uncompressed_size_low,
  compressed_size_high,
  compressed_size_low,
  properties,
  range_start,
  lzma_data,
  stored_copy,
};

struct xzd_chunk_state {
  // Range decoder.
  uint32_t range;
  uint32_t code;
  uint32_t init_left;     // Counts down the bytes that prime `code`.
  const uint8_t* source;  // Points into the caller's buffer or at `staged`.
  uint32_t source_pos;
  uint32_t source_limit;  // The last position at which a symbol may start.

  // Window: the decoded bytes that matches copy from. A ring, except in one-call mode.
  uint8_t* window;
  uint32_t window_start;  // The caller has all that lies before this.
  uint32_t window_pos;
  uint32_t window_full;  // How much history there is to copy from.
  uint32_t window_stop;  // Where the current run of the LZMA decoder must stop.
  uint32_t window_end;   // Size of the area at `window`.
  uint32_t window_size;  // The block's dictionary size, which bounds match distances.
  uint32_t window_limit;
  uint32_t window_allocated;
  xzd_mode window_mode;

  // Chunk parser.
  xzd_chunk_phase chunk_phase;
  xzd_chunk_phase next_phase;  // What follows the compressed size.
  uint32_t uncompressed_left;
  uint32_t compressed_left;
  bool need_window_reset;
  bool need_props;

  // LZMA model. Distances are stored less one, the most recent first.
  uint32_t rep0;
  uint32_t rep1;
  uint32_t rep2;
  uint32_t rep3;
  uint32_t lzma_state;
  uint32_t pending_len;  // What is left of a match that `window_stop` cut short.
  uint32_t lc;
  uint32_t lp_mask;
  uint32_t pb_mask;
  xzd_probabilities probabilities;

  // Input taken from the caller while there was less than a margin of it.
  uint32_t staged_size;
  uint8_t staged[xzd_staging_size];
};
