// The arithmetic of UTF-8 and UTF-16.
#pragma once

#include <cstdint>

// Characters from here up do not fit one UTF-16 unit and take a pair of surrogates.
constexpr char32_t stub_first_paired_character = 0x10000;
constexpr char16_t stub_first_high_surrogate = 0xD800;
constexpr char16_t stub_first_low_surrogate = 0xDC00;
// Each half of a pair carries ten bits, which together hold the character minus 0x10000.
constexpr uint32_t stub_surrogate_bits = 10;

constexpr bool stub_is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool stub_is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool stub_is_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// How many bytes a character takes in UTF-8.
constexpr uint32_t stub_utf8_length(char32_t character) {
  // So 0x7F takes one byte, 0x7FF two, 0xFFFF three and 0x10000 four.
  if (character < 0x80) return 1;
  if (character < 0x800) return 2;
  return character < stub_first_paired_character ? 3 : 4;
}
