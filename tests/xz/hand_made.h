// Streams put together field by field, for what the xz command will not write.
#pragma once

#include <optional>
#include <string_view>

#include "tests/support/bytes.h"

// A stored chunk, and an LZMA chunk whose `control` may announce a properties byte.
Bytes stored_chunk(uint8_t control, const Bytes& data);
Bytes lzma_chunk(uint8_t control, uint32_t size, const Bytes& coded, uint8_t properties = 0x5D);

// Range-codes a string of '0' and '1' (other characters are ignored) at even chances, which is
// what a fresh model expects of its first symbol.
Bytes range_code(std::string_view bits);

// A stream of one block. The defaults are valid; sizes, padding and CRCs follow from the rest.
struct HandMade {
  Bytes magic = {0xFD, '7', 'z', 'X', 'Z', 0};
  Bytes stream_flags = {0, 1};
  Bytes block_fields = {0x00, 0x21, 0x01, 0x00};  // Between the header's size byte and its padding.
  Bytes decoded = bytes_of("hello");
  Bytes chunks = stored_chunk(0x01, decoded) + Bytes{0};
  uint8_t block_padding = 0;
  std::optional<Bytes> index_fields;  // Between the index's indicator and its padding.
  uint8_t index_padding = 0;
  std::optional<uint32_t> backward_size;
  Bytes footer_flags = stream_flags;
  Bytes footer_magic = {'Y', 'Z'};
  int wrong_crc = 0;  // 1 to 5: of the stream header, block header, data, index or footer.
};

Bytes assemble(const HandMade& parts);
