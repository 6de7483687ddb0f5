// Byte strings, files and sample data.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes front, const Bytes& back);

Bytes bytes_of(std::string_view text);
Bytes utf16_bytes(std::u16string_view text);
Bytes le32(uint32_t value);
Bytes slice(const Bytes& bytes, size_t offset, size_t size);
Bytes with_bit_flipped(Bytes bytes, size_t bit);

// The value stored at `offset`. Throws when it does not lie within `bytes`.
template <typename T = uint32_t>
T load(const Bytes& bytes, size_t offset) {
  T value;
  std::memcpy(&value, slice(bytes, offset, sizeof value).data(), sizeof value);
  return value;
}

std::string hex(uint64_t value);

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// Data that does not compress. The same arguments give the same bytes.
Bytes noise(size_t size, uint32_t seed = 1);

// Data that compresses like a kernel: BL instructions, literals, runs, and repeats near and far.
Bytes code_like(size_t size, uint32_t seed = 1);
