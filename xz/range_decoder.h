// The range decoder's steps, inlined into the LZMA symbol loop. None of them looks for the end of
// the input; see xzd_input_margin.
#pragma once

#include <cstdint>

#include "xz/chunk_state.h"

// Held in locals for the length of a run, so that it lives in registers.
struct xzd_range_decoder {
  uint32_t range;
  uint32_t code;
  const uint8_t* next;
};

constexpr uint32_t xzd_probability_bits = 11;
constexpr uint32_t xzd_certainty = 1 << xzd_probability_bits;
constexpr uint32_t xzd_adaptation_shift = 5;

[[gnu::always_inline]] inline void xzd_normalise(xzd_range_decoder& decoder) {
  if (decoder.range < 1 << 24) [[unlikely]] {
    decoder.range <<= 8;
    decoder.code = decoder.code << 8 | *decoder.next++;
  }
}

// Decodes one bit and moves its probability towards what was seen.
[[gnu::always_inline]] inline bool xzd_bit(xzd_range_decoder& decoder, xzd_probability& slot) {
  xzd_normalise(decoder);
  const uint32_t probability = slot;
  const uint32_t bound = (decoder.range >> xzd_probability_bits) * probability;
  if (decoder.code < bound) {
    decoder.range = bound;
    slot = static_cast<xzd_probability>(probability +
                                        ((xzd_certainty - probability) >> xzd_adaptation_shift));
    return false;
  }
  decoder.range -= bound;
  decoder.code -= bound;
  slot = static_cast<xzd_probability>(probability - (probability >> xzd_adaptation_shift));
  return true;
}

// Appends `count` bits, at least one, that are as likely 0 as 1 to `value`.
[[gnu::always_inline]] inline uint32_t xzd_direct_bits(xzd_range_decoder& decoder, uint32_t value,
                                                       uint32_t count) {
  do {
    xzd_normalise(decoder);
    decoder.range >>= 1;
    value <<= 1;
    if (decoder.code >= decoder.range) {
      decoder.code -= decoder.range;
      ++value;
    }
  } while (--count > 0);
  return value;
}

// One level of a bit tree: decodes the bit that is worth `weight`.
//
// Trees are laid out so that walking one takes a single addition per level. `cursor` is the tree's
// start plus the value of the bits so far, and the next bit's probability lies `weight` beyond it.
// No two nodes share a place, whether the weights fall (as in a binary search) or rise.
[[gnu::always_inline]] inline void xzd_tree_step(xzd_range_decoder& decoder,
                                                 xzd_probability*& cursor, uint32_t weight) {
  if (xzd_bit(decoder, cursor[weight])) cursor += weight;
}

// Decodes a value below `size`, highest bit first, over tree[1] to tree[size - 1].
template <uint32_t size>
[[gnu::always_inline]] inline uint32_t xzd_tree(xzd_range_decoder& decoder, xzd_probability* tree) {
  xzd_probability* cursor = tree;
#pragma GCC unroll 8
  for (uint32_t weight = size / 2; weight > 0; weight /= 2) xzd_tree_step(decoder, cursor, weight);
  return static_cast<uint32_t>(cursor - tree);
}

// The same, lowest bit first.
[[gnu::always_inline]] inline uint32_t xzd_reverse_tree(xzd_range_decoder& decoder,
                                                        xzd_probability* tree, uint32_t size) {
  xzd_probability* cursor = tree;
#pragma GCC unroll 5
  for (uint32_t weight = 1; weight < size; weight *= 2) xzd_tree_step(decoder, cursor, weight);
  return static_cast<uint32_t>(cursor - tree);
}
