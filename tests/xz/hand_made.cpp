/*
 * Builds xz streams and LZMA2 chunks from their fields. The chunk builders and the range coder
 * make block contents, and assemble wraps these in header, index and footer, deriving each size
 * and CRC from the bytes already built unless a part overrides it.
 */
#include "tests/xz/hand_made.h"

namespace {

// Bit by bit, so that it shares nothing with the code under test.
uint32_t crc32(const Bytes& bytes) {
  uint32_t crc = UINT32_MAX;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1) * 0xEDB88320;
  }
  return ~crc;
}

// Big-endian size minus one: 1 gives 00 00 and 0x10000 gives FF FF.
Bytes size_field(size_t size) {
  return {static_cast<uint8_t>((size - 1) >> 8), static_cast<uint8_t>(size - 1)};
}

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 gives AC 02.
Bytes varint(size_t value) {
  Bytes bytes;
  for (; value >= 0x80; value >>= 7) bytes.push_back(static_cast<uint8_t>(value | 0x80));
  return bytes + Bytes{static_cast<uint8_t>(value)};
}

Bytes padded(Bytes bytes, uint8_t fill) {
  bytes.resize((bytes.size() + 3) / 4 * 4, fill);
  return bytes;
}

}  // namespace

Bytes stored_chunk(uint8_t control, const Bytes& data) {
  return Bytes{control} + size_field(data.size()) + data;
}

Bytes lzma_chunk(uint8_t control, uint32_t size, const Bytes& coded, uint8_t properties) {
  return Bytes{control} + size_field(size) + size_field(coded.size()) +
         (control >= 0xC0 ? Bytes{properties} : Bytes{}) + coded;
}

Bytes range_code(std::string_view bits) {
  unsigned __int128 low = 0;
  uint32_t range = UINT32_MAX;
  // A range decoder loads five bytes before its first symbol; each shift below adds one more.
  size_t size = 5;
  for (const char bit : bits) {
    if (bit != '0' && bit != '1') continue;
    // The probability is 1024 of 2048, so a bound is about half the range. A 0 takes the lower
    // part, a 1 the upper.
    const uint32_t bound = (range >> 11) * 1024;
    if (bit == '1') low += bound;
    range = bit == '1' ? range - bound : bound;
    if (range < 1 << 24) {
      range <<= 8;
      low <<= 8;
      ++size;
    }
  }
  Bytes coded(size);
  // Filled from the end, which puts the highest byte first.
  for (; size > 0; low >>= 8) coded[--size] = static_cast<uint8_t>(low);
  return coded;
}

Bytes assemble(const HandMade& parts) {
  const auto crc = [&](int which, const Bytes& bytes) {
    return le32(crc32(bytes) + (parts.wrong_crc == which ? 1 : 0));
  };
  Bytes header = padded(Bytes{0} + parts.block_fields, 0);
  // Counts words without the CRC: the default five bytes are padded to eight, which gives 2.
  header[0] = static_cast<uint8_t>(header.size() / 4);
  header = header + crc(2, header);

  const Bytes check = parts.stream_flags[1] == 1 ? crc(3, parts.decoded) : Bytes{};
  // The block's size in the index leaves out the block padding: 12 + 9 + 4 = 25 by default.
  const Bytes records = Bytes{1} + varint(header.size() + parts.chunks.size() + check.size()) +
                        varint(parts.decoded.size());
  const Bytes index = padded(Bytes{0} + parts.index_fields.value_or(records), parts.index_padding);
  const Bytes footer = le32(parts.backward_size.value_or(index.size() / 4)) + parts.footer_flags;

  return parts.magic + parts.stream_flags + crc(1, parts.stream_flags) + header +
         padded(parts.chunks, parts.block_padding) + check + index + crc(4, index) +
         crc(5, footer) + footer + parts.footer_magic;
}
