// Reads of little-endian fields at any alignment.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "records shared with firmware and kernel are declared as plain integers");

constexpr uint16_t load_le16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr uint32_t load_le32(const uint8_t* bytes) {
  return load_le16(bytes) | uint32_t{load_le16(bytes + 2)} << 16;
}

// An aligned word through which bytes of any type may be read and written.
using aliasing_word [[gnu::may_alias]] = uint32_t;
