// The range decoder's steps, inlined into the LZMA symbol loop. None of them looks for the end of
// the input; see xzd_input_margin.
#pragma once

#include <cstdint>

#include "xz/chunk_state.h"

constexpr uint32_t xzd_probability_bits = 11;
constexpr uint32_t xzd_certainty = 1 << xzd_probability_bits;
constexpr uint32_t xzd_adaptation_shift = 5;

// How a probability moves after a 0 and after a 1.
constexpr xzd_probability xzd_raised(uint32_t probability) {
  return static_cast<xzd_probability>(probability +
                                      ((xzd_certainty - probability) >> xzd_adaptation_shift));
}
constexpr xzd_probability xzd_lowered(uint32_t probability) {
  return static_cast<xzd_probability>(probability - (probability >> xzd_adaptation_shift));
}

// Added beforehand, this turns lowering into raising, so that the two can share their instructions.
constexpr uint32_t xzd_raising_bias = -0x10801U;
static_assert([] {
  for (uint32_t probability = 0; probability <= xzd_certainty; ++probability) {
    if (xzd_lowered(probability + xzd_raising_bias) != xzd_raised(probability)) return false;
  }
  return true;
}());

// Held in locals for the length of a run, so that it lives in registers.
struct xzd_range_decoder {
  uint32_t range;
  uint32_t code;
  const uint8_t* next;
  uint32_t raising_bias;
};

[[gnu::always_inline]] inline xzd_range_decoder xzd_resume(const xzd_chunk_state& chunk) {
  // Hidden from the compiler, which would rather make the constant anew for every bit.
  uint32_t bias = xzd_raising_bias;
  asm volatile("" : "+r"(bias));
  return {chunk.range, chunk.code, chunk.source + chunk.source_pos, bias};
}

[[gnu::always_inline]] inline void xzd_suspend(const xzd_range_decoder& decoder,
                                               xzd_chunk_state& chunk) {
  chunk.range = decoder.range;
  chunk.code = decoder.code;
  chunk.source_pos = static_cast<uint32_t>(decoder.next - chunk.source);
}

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
    slot = xzd_raised(probability);
    return false;
  }
  decoder.range -= bound;
  decoder.code -= bound;
  slot = xzd_lowered(probability);
  return true;
}

// The two steps that decode most bits. Those bits are too evenly spread for a processor to predict,
// and the compiler cannot be talked out of branching on them, so each has a twin in A32 that uses
// conditional instructions. Host tests run the portable ones, boot tests the others.
//
// xzd_direct_step appends to `value` a bit that is as likely 0 as 1.
//
// xzd_tree_step decodes the bit of a tree that is worth `weight`. Trees are laid out so that this
// takes a single addition: `cursor` is the tree's start plus the value of the bits so far, and the
// next bit's probability lies `weight` beyond it. No two nodes share a place, whether the weights
// fall (as in a binary search) or rise.
#ifndef __arm__

inline void xzd_direct_step(xzd_range_decoder& decoder, uint32_t& value) {
  xzd_normalise(decoder);
  decoder.range >>= 1;
  const bool bit = decoder.code >= decoder.range;
  if (bit) decoder.code -= decoder.range;
  value += value + (bit ? 1 : 0);
}

inline void xzd_tree_step(xzd_range_decoder& decoder, xzd_probability*& cursor, uint32_t weight) {
  if (xzd_bit(decoder, cursor[weight])) cursor += weight;
}

#else

[[gnu::always_inline]] inline void xzd_direct_step(xzd_range_decoder& decoder, uint32_t& value) {
  xzd_normalise(decoder);
  decoder.range >>= 1;
  asm("cmp    %[code], %[range]\n\t"
      "subhs  %[code], %[code], %[range]\n\t"
      "adc    %[value], %[value], %[value]"
      : [code] "+r"(decoder.code), [value] "+r"(value)
      : [range] "r"(decoder.range)
      : "cc");
}

[[gnu::always_inline]] inline void xzd_tree_step(xzd_range_decoder& decoder,
                                                 xzd_probability*& cursor, uint32_t weight) {
  xzd_normalise(decoder);
  uint32_t probability = cursor[weight];
  uint32_t bound = (decoder.range >> xzd_probability_bits) * probability;
  asm("cmp    %[code], %[bound]\n\t"
      "addlo  %[probability], %[probability], %[bias]\n\t"
      "subhs  %[code], %[code], %[bound]\n\t"
      "subhs  %[bound], %[range], %[bound]\n\t"
      "sub    %[probability], %[probability], %[probability], lsr %[shift]\n\t"
      "strh   %[probability], %[slot]\n\t"
      "addhs  %[cursor], %[cursor], %[step]"
      : [code] "+&r"(decoder.code), [bound] "+&r"(bound), [probability] "+&r"(probability),
        [slot] "=Uh"(cursor[weight]), [cursor] "+r"(cursor)
      : [range] "r"(decoder.range), [bias] "r"(decoder.raising_bias),
        [shift] "I"(xzd_adaptation_shift), [step] "rI"(weight * sizeof *cursor)
      : "cc");
  decoder.range = bound;
}

#endif

// Appends `count` direct bits, at least one, to `value`.
[[gnu::always_inline]] inline uint32_t xzd_direct_bits(xzd_range_decoder& decoder, uint32_t value,
                                                       uint32_t count) {
  do {
    xzd_direct_step(decoder, value);
  } while (--count > 0);
  return value;
}

// Decodes a value below `size`, highest bit first, over tree[1] to tree[size - 1].
[[gnu::always_inline]] inline uint32_t xzd_tree(xzd_range_decoder& decoder, xzd_probability* tree,
                                                uint32_t size) {
  xzd_probability* cursor = tree;
#pragma GCC unroll 6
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
