#include "efi_stub/console.h"

#include <bit>
#include <cstdarg>

#include "efi_stub/firmware.h"
#include "efi_stub/format.h"
#include "efi_stub/unicode.h"

int32_t stub_console_level = stub_console_level_default;

namespace {

constexpr uint32_t stub_log_buffer_size = 256;
constexpr int32_t no_level = -1;
constexpr char32_t last_character = 0x10FFFF;

// A chunk goes out once it is this long. The character that gets it there may take two units.
constexpr uint32_t chunk_units = 126;
constexpr uint32_t conversion_buffer_units = 130;

// Steps over a message's header, if it has one.
int32_t take_level(const char*& format) {
  if (format[0] != STUB_LEVEL[0]) return no_level;
  const char level = format[1];
  if (level != 'c' && (level < '0' || level > '7')) return no_level;
  format += 2;
  return level == 'c' ? no_level : level - '0';
}

// Takes one valid UTF-8 sequence, or else one byte.
char32_t take_utf8_character(const char*& text) {
  const auto lead = static_cast<uint8_t>(*text++);
  const auto length = static_cast<uint32_t>(std::countl_one(lead));
  if (length < 2 || length > 4) return lead;

  char32_t character = lead & (0x7FU >> length);
  for (uint32_t i = 0; i < length - 1; ++i) {
    if ((text[i] & 0xC0) != 0x80) return lead;
    character = character << 6 | (text[i] & 0x3F);
  }
  if (character > last_character || stub_is_surrogate(character)) return lead;
  if (stub_utf8_length(character) != length) return lead;
  text += length - 1;
  return character;
}

}  // namespace

int stub_log_print(const char* format, ...) {
  const int32_t level = take_level(format);
  if (level >= stub_console_level) return 0;
  if (level != no_level) stub_console_write_utf8("EFI stub: ");

  char buffer[stub_log_buffer_size];
  va_list arguments;
  va_start(arguments, format);
  const int length = stub_vformat(buffer, sizeof buffer, format, arguments);
  va_end(arguments);

  stub_console_write_utf8(buffer);
  if (static_cast<uint32_t>(length) < sizeof buffer) return length;
  stub_console_write_utf8("[Message truncated]\n");
  return -1;
}

void stub_console_write_utf8(const char* text) {
  CHAR16 chunk[conversion_buffer_units];
  uint32_t count = 0;
  while (*text != '\0') {
    char32_t character = take_utf8_character(text);
    if (character == '\n') chunk[count++] = '\r';
    if (character >= stub_first_paired_character) {
      const char32_t offset = character - stub_first_paired_character;
      chunk[count++] =
          static_cast<CHAR16>(stub_first_high_surrogate + (offset >> stub_surrogate_bits));
      character = stub_first_low_surrogate + offset % (1 << stub_surrogate_bits);
    }
    chunk[count++] = static_cast<CHAR16>(character);

    if (count >= chunk_units || *text == '\0') {
      chunk[count] = 0;
      stub_console_write_utf16(chunk);
      count = 0;
    }
  }
}

EFI_STATUS stub_console_write_utf16(const CHAR16* text) {
  return stub_system_table->ConOut->OutputString(stub_system_table->ConOut, text);
}
