// Nearly all of the boot's time is spent in this file. Every step is inlined into
// xzd_lzma_symbols, and what changes with each symbol is kept in a local lzma_run.
#include "xz/lzma.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "runtime/byte_order.h"
#include "xz/range_decoder.h"

namespace {

// States below this one follow a literal, the others a match.
constexpr uint32_t first_match_state = 7;

constexpr uint32_t shortest_match = 2;
constexpr uint32_t first_special_slot = 4;  // Lower slots are the distance itself.
constexpr uint32_t first_direct_slot = 14;  // From here on a distance's middle bits are direct.
constexpr uint32_t align_bits = 4;

struct lzma_run {
  xzd_chunk_state& chunk;
  xzd_range_decoder decoder;
  uint32_t pos;
  uint32_t state;
};

// Where the byte `distance` + 1 behind the current position lies in the ring.
[[gnu::always_inline]] inline uint32_t position_behind(const lzma_run& run, uint32_t distance) {
  uint32_t position = run.pos - distance - 1;
  if (distance >= run.pos) [[unlikely]] {
    position += run.chunk.window_end;
  }
  return position;
}

[[gnu::always_inline]] inline xzd_probability* literal_coder(const lzma_run& run) {
  xzd_chunk_state& chunk = run.chunk;
  const bool window_empty = run.pos == 0 && chunk.window_full == 0;
  const uint32_t previous = window_empty ? 0 : chunk.window[position_behind(run, 0)];
  const uint32_t context = ((run.pos & chunk.lp_mask) << 8 | previous) << chunk.lc >> 8;
  return chunk.probabilities.literal[context];
}

// A literal after a match is coded against the byte that the match would have copied next: each of
// that byte's bits picks the coder's second or third tree. Of the last `count` bits, decodes those
// through the first in which the two differ, and returns how many are left.
template <uint32_t count>
[[gnu::always_inline]] inline uint32_t expected_bits(xzd_range_decoder& decoder,
                                                     xzd_probability*& cursor, uint32_t expected) {
  constexpr uint32_t weight = 1 << (count - 1);
  if ((expected & weight) != 0) {
    if (!xzd_bit(decoder, cursor[512 + weight])) return count - 1;
    cursor += weight;
  } else if (xzd_bit(decoder, cursor[256 + weight])) {
    cursor += weight;
    return count - 1;
  }
  if constexpr (count > 1) return expected_bits<count - 1>(decoder, cursor, expected);
  return 0;
}

// Decodes a literal's last `count` bits in the coder's first tree.
[[gnu::always_inline]] inline void plain_bits(xzd_range_decoder& decoder, xzd_probability*& cursor,
                                              uint32_t count) {
  switch (count) {
    case 8: xzd_tree_step(decoder, cursor, 128); [[fallthrough]];
    case 7: xzd_tree_step(decoder, cursor, 64); [[fallthrough]];
    case 6: xzd_tree_step(decoder, cursor, 32); [[fallthrough]];
    case 5: xzd_tree_step(decoder, cursor, 16); [[fallthrough]];
    case 4: xzd_tree_step(decoder, cursor, 8); [[fallthrough]];
    case 3: xzd_tree_step(decoder, cursor, 4); [[fallthrough]];
    case 2: xzd_tree_step(decoder, cursor, 2); [[fallthrough]];
    case 1: xzd_tree_step(decoder, cursor, 1);
  }
}

[[gnu::always_inline]] inline void decode_literal(lzma_run& run) {
  xzd_probability* const coder = literal_coder(run);
  xzd_probability* cursor = coder;
  uint32_t bits_left = 8;
  if (run.state < first_match_state) {
    run.state = run.state < 3 ? 0 : run.state - 3;
  } else {
    run.state -= run.state < 10 ? 3 : 6;
    const uint32_t expected = run.chunk.window[position_behind(run, run.chunk.rep0)];
    bits_left = expected_bits<8>(run.decoder, cursor, expected);
  }
  plain_bits(run.decoder, cursor, bits_left);
  run.chunk.window[run.pos++] = static_cast<uint8_t>(cursor - coder);
}

// The longest matches are few for the bytes that they yield, so their tree is left as a loop.
[[gnu::always_inline]] inline uint32_t high_length(xzd_range_decoder& decoder,
                                                   xzd_length_coder& coder) {
  xzd_probability* cursor = coder.high;
#pragma GCC unroll 1
  for (uint32_t weight = 128; weight > 0; weight /= 2) xzd_tree_step(decoder, cursor, weight);
  return static_cast<uint32_t>(cursor - coder.high);
}

// Returns 2 to 273.
[[gnu::always_inline]] inline uint32_t xzd_match_length(xzd_range_decoder& decoder,
                                                        xzd_length_coder& coder,
                                                        uint32_t pos_state) {
  uint32_t base = shortest_match;
  xzd_probability* tree = coder.low[pos_state];
  if (xzd_bit(decoder, coder.choice)) {
    if (xzd_bit(decoder, coder.choice2)) return base + 16 + high_length(decoder, coder);
    base += 8;
    tree = coder.mid[pos_state];
  }
  return base + xzd_tree(decoder, tree, 8);
}

// The slot gives a distance's top two bits and how many follow them.
[[gnu::always_inline]] inline uint32_t match_distance(xzd_range_decoder& decoder,
                                                      xzd_probabilities& model, uint32_t length) {
  const uint32_t length_state = std::min<uint32_t>(length - shortest_match, 3);
  const uint32_t slot = xzd_tree(decoder, model.dist_slot[length_state], 64);
  if (slot < first_special_slot) return slot;

  const uint32_t top = 2 | (slot & 1);
  const uint32_t low_bits = slot / 2 - 1;
  if (slot < first_direct_slot) {
    const uint32_t base = top << low_bits;
    // The trees lie back to back, without the unused element that each would start with.
    return base + xzd_reverse_tree(decoder, &model.dist_special[base - slot] - 1, 1 << low_bits);
  }
  const uint32_t base = xzd_direct_bits(decoder, top, low_bits - align_bits) << align_bits;
  return base + xzd_reverse_tree(decoder, model.dist_align, 1 << align_bits);
}

// Moves one of the last four distances to the front. Returns false for a short repeat, which is
// a single byte and has no length coded.
[[gnu::always_inline]] inline bool choose_repeated_distance(lzma_run& run, uint32_t pos_state) {
  xzd_chunk_state& chunk = run.chunk;
  xzd_probabilities& model = chunk.probabilities;
  if (!xzd_bit(run.decoder, model.is_rep0[run.state])) {
    return xzd_bit(run.decoder, model.is_rep0_long[run.state][pos_state]);
  }
  if (xzd_bit(run.decoder, model.is_rep1[run.state])) {
    if (xzd_bit(run.decoder, model.is_rep2[run.state])) std::swap(chunk.rep2, chunk.rep3);
    std::swap(chunk.rep1, chunk.rep2);
  }
  std::swap(chunk.rep0, chunk.rep1);
  return true;
}

// Decodes a match of any kind. Leaves its distance in rep0 and returns its length.
[[gnu::always_inline]] inline uint32_t decode_match(lzma_run& run, uint32_t pos_state) {
  xzd_chunk_state& chunk = run.chunk;
  xzd_probabilities& model = chunk.probabilities;
  if (xzd_bit(run.decoder, model.is_rep[run.state])) {
    if (!choose_repeated_distance(run, pos_state)) {
      run.state = run.state < first_match_state ? 9 : 11;
      return 1;
    }
    run.state = run.state < first_match_state ? 8 : 11;
    return xzd_match_length(run.decoder, model.rep_len_coder, pos_state);
  }

  run.state = run.state < first_match_state ? 7 : 10;
  chunk.rep3 = chunk.rep2;
  chunk.rep2 = chunk.rep1;
  chunk.rep1 = chunk.rep0;
  const uint32_t length = xzd_match_length(run.decoder, model.match_len_coder, pos_state);
  chunk.rep0 = match_distance(run.decoder, model, length);
  return length;
}

// `window_full` is brought up to date only when the run ends; until then `pos` may be ahead of it.
[[gnu::always_inline]] inline bool distance_is_valid(const lzma_run& run, uint32_t distance) {
  return distance < run.chunk.window_size &&
         (distance < run.pos || distance < run.chunk.window_full);
}

// Copies as much of a match as fits before `window_stop`, at least one byte, and leaves the rest
// pending. Goes byte by byte, since a match may overlap the bytes that it produces.
[[gnu::always_inline]] inline void xzd_window_repeat(lzma_run& run, uint32_t length,
                                                     uint32_t distance) {
  xzd_chunk_state& chunk = run.chunk;
  if (const uint32_t room = chunk.window_stop - run.pos; length > room) [[unlikely]] {
    chunk.pending_len = length - room;
    length = room;
  }

  uint8_t* const window = chunk.window;
  uint8_t* to = window + run.pos;
  const uint8_t* from = window + position_behind(run, distance);
  const bool may_wrap = distance >= run.pos;
  run.pos += length;
  if (may_wrap) [[unlikely]] {
    do {
      *to++ = *from++;
      if (from == window + chunk.window_end) from = window;
    } while (--length > 0);
    return;
  }
  if (length % 2 != 0) *to++ = *from++;
  for (const uint8_t* const end = window + run.pos; to != end;) {
    *to++ = *from++;
    *to++ = *from++;
  }
}

[[gnu::always_inline]] inline bool decode_symbol(lzma_run& run) {
  xzd_probabilities& model = run.chunk.probabilities;
  const uint32_t pos_state = run.pos & run.chunk.pb_mask;
  if (!xzd_bit(run.decoder, model.is_match[run.state][pos_state])) {
    decode_literal(run);
    return true;
  }

  const uint32_t length = decode_match(run, pos_state);
  if (!distance_is_valid(run, run.chunk.rep0)) return false;
  xzd_window_repeat(run, length, run.chunk.rep0);
  return true;
}

// Every symbol writes at least one byte and reads less than a margin. So up to the window position
// that this returns, symbols can be started without a look at the source limit.
[[gnu::always_inline]] inline uint32_t end_of_batch(const lzma_run& run) {
  const xzd_chunk_state& chunk = run.chunk;
  const auto source_pos = static_cast<uint32_t>(run.decoder.next - chunk.source);
  if (source_pos > chunk.source_limit) return run.pos;
  const uint32_t symbols = 1 + (chunk.source_limit - source_pos) / std::bit_ceil(xzd_input_margin);
  return run.pos + std::min(symbols, chunk.window_stop - run.pos);
}

}  // namespace

void xzd_lzma_reset(xzd_chunk_state& chunk) {
  chunk.rep0 = chunk.rep1 = chunk.rep2 = chunk.rep3 = 0;
  chunk.lzma_state = 0;
  chunk.pending_len = 0;

  constexpr uint32_t two_even_chances = xzd_certainty / 2 * 0x00010001;
  static_assert(offsetof(xzd_chunk_state, probabilities) % sizeof(aliasing_word) == 0);
  auto* const pairs = reinterpret_cast<aliasing_word*>(&chunk.probabilities);
  for (uint32_t i = 0; i < sizeof(xzd_probabilities) / sizeof *pairs; ++i) {
    pairs[i] = two_even_chances;
  }
}

bool xzd_lzma_symbols(xzd_chunk_state& chunk) {
  lzma_run run{.chunk = chunk,
               .decoder = xzd_resume(chunk),
               .pos = chunk.window_pos,
               .state = chunk.lzma_state};

  // A pending match passed the distance test when it was decoded.
  if (chunk.pending_len != 0 && run.pos < chunk.window_stop) {
    xzd_window_repeat(run, std::exchange(chunk.pending_len, 0), chunk.rep0);
  }
  for (uint32_t batch_end; (batch_end = end_of_batch(run)) > run.pos;) {
    do {
      if (!decode_symbol(run)) return false;
    } while (run.pos < batch_end);
  }
  xzd_normalise(run.decoder);

  xzd_suspend(run.decoder, chunk);
  chunk.window_pos = run.pos;
  chunk.window_full = std::max(chunk.window_full, run.pos);
  chunk.lzma_state = run.state;
  return true;
}
