/*
 * Builds, cuts and compares-ready byte strings, moves them to and from files, and generates
 * repeatable sample data. Bad offsets and failed file access end in exceptions, so callers need
 * not check results. The generators depend on their arguments alone, which lets tests rebuild the
 * same input.
 */
#include "tests/support/bytes.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

Bytes operator+(Bytes front, const Bytes& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

Bytes utf16_bytes(std::u16string_view text) {
  return bytes_of({reinterpret_cast<const char*>(text.data()), 2 * text.size()});
}

// Copies the value as the host stores it, so the host has to be little-endian.
Bytes le32(uint32_t value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

Bytes slice(const Bytes& bytes, size_t offset, size_t size) {
  // The offset is tested first, so the subtraction cannot wrap. With ten bytes, offset 8 and size
  // 4 throw, because 4 is more than 2.
  if (offset > bytes.size() || size > bytes.size() - offset) throw std::out_of_range("slice");
  return {bytes.data() + offset, bytes.data() + offset + size};
}

Bytes with_bit_flipped(Bytes bytes, size_t bit) {
  // Bit 10 is bit 2 of byte 1. A bit past the end throws.
  bytes.at(bit / 8) ^= 1 << bit % 8;
  return bytes;
}

std::string hex(uint64_t value) { return (std::ostringstream() << std::hex << value).str(); }

Bytes read_file(const std::filesystem::path& path) {
  Bytes bytes(std::filesystem::file_size(path));
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(bytes.data()), std::ssize(bytes));
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  // Flushing here brings out an error that the destructor would swallow.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

Bytes noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

Bytes code_like(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes = noise(16, seed);
  const auto append_word = [&](uint64_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
  };
  while (bytes.size() < size) {
    const auto kind = random() % 64;
    if (kind < 8) {
      // The offset is relative to the place of the call: target 5000 called from word 1000 gives
      // 4000. Calls to one target thus differ until a filter makes them absolute.
      append_word(0xEB000000 | ((random() % 64 * 1000 - bytes.size() / 4) & 0xFFFFFF));
    } else if (kind < 28) {
      append_word(0xE1A00000 ^ (random() & 0x0410F00F));
    } else {
      // Doubling limits, up to 16 MiB, mix short distances with long ones.
      const size_t reach = std::min<size_t>(bytes.size(), size_t{2} << random() % 24);
      const size_t distance = 1 + random() % reach;
      const size_t length = 4 * (1 + random() % (kind == 63 ? 100 : 5));
      // Reads from the growing end, so a length beyond the distance repeats the pattern; distance
      // 1 gives a run.
      for (size_t i = 0; i < length; ++i) bytes.push_back(bytes[bytes.size() - distance]);
    }
  }
  // Cuts off what the last step added beyond the size.
  bytes.resize(size);
  return bytes;
}
