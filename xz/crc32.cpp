#include "xz/crc32.h"

#include "image/offset_table.h"
#include "runtime/address.h"
#include "runtime/byte_order.h"

namespace {

constexpr uint32_t reflected_polynomial = 0xEDB88320;
constexpr uint32_t word_size = sizeof(aliasing_word);

// Divides out the low byte of `remainder`, into which the next input byte has been mixed.
uint32_t shift_out_byte(const uint32_t* table, uint32_t remainder) {
  return table[remainder & 0xFF] ^ (remainder >> 8);
}

}  // namespace

void xzd_crc32_table_build() {
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t remainder = byte;
    for (int bit = 0; bit < 8; ++bit) {
      remainder = (remainder >> 1) ^ ((remainder & 1) != 0 ? reflected_polynomial : 0);
    }
    boot_offset_table.xzd_crc32_table[byte] = remainder;
  }
}

uint32_t xzd_crc32_update(const uint8_t* bytes, uint32_t length, uint32_t crc) {
  const uint32_t* table = boot_offset_table.xzd_crc32_table;
  uint32_t remainder = ~crc;

  for (; length > 0 && address_of(bytes) % word_size != 0; --length) {
    remainder = shift_out_byte(table, remainder ^ *bytes++);
  }
  // The whole kernel passes through here: one load mixes in four bytes at a time.
  for (uint32_t words = length / word_size; words > 0; --words, bytes += word_size) {
    remainder ^= *reinterpret_cast<const aliasing_word*>(bytes);
#pragma GCC unroll 4
    for (uint32_t i = 0; i < word_size; ++i) remainder = shift_out_byte(table, remainder);
  }
  for (length %= word_size; length > 0; --length) {
    remainder = shift_out_byte(table, remainder ^ *bytes++);
  }
  return ~remainder;
}
