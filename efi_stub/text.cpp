#include "efi_stub/text.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr std::array<uint8_t, 256> classify_latin1() {
  struct range {
    uint32_t first;
    uint32_t last;
  };
  std::array<uint8_t, 256> table{};
  const auto mark = [&](stub_character_class bit, std::initializer_list<range> ranges) {
    for (const range& each : ranges) {
      for (uint32_t character = each.first; character <= each.last; ++character) {
        table[character] |= bit;
      }
    }
  };
  mark(stub_class_upper, {{'A', 'Z'}, {0xC0, 0xD6}, {0xD8, 0xDE}});
  mark(stub_class_lower, {{'a', 'z'}, {0xDF, 0xF6}, {0xF8, 0xFF}});
  mark(stub_class_digit, {{'0', '9'}});
  mark(stub_class_control, {{0x00, 0x1F}, {0x7F, 0x7F}});
  mark(stub_class_punctuation, {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}});
  mark(stub_class_punctuation, {{0xA1, 0xBF}, {0xD7, 0xD7}, {0xF7, 0xF7}});
  mark(stub_class_space, {{'\t', '\r'}, {' ', ' '}, {0xA0, 0xA0}});
  mark(stub_class_hex_letter, {{'A', 'F'}, {'a', 'f'}});
  mark(stub_class_hard_space, {{' ', ' '}, {0xA0, 0xA0}});
  return table;
}

}  // namespace

constinit const std::array<uint8_t, 256> stub_ctype_table = classify_latin1();

char* stub_skip_spaces(char* cursor) {
  while (stub_is_space(*cursor)) ++cursor;
  return cursor;
}

bool stub_str_has_prefix(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool stub_take_char(const char*& cursor, char character) {
  if (*cursor != character) return false;
  ++cursor;
  return true;
}

bool stub_take_prefix(const char*& cursor, const char* prefix) {
  if (!stub_str_has_prefix(cursor, prefix)) return false;
  cursor += strlen(prefix);
  return true;
}

const char* stub_next_item(const char* cursor) {
  while (!stub_item_ends(cursor)) ++cursor;
  return *cursor == ',' ? cursor + 1 : cursor;
}

bool stub_item_is(const char* cursor, const char* word) {
  return stub_take_prefix(cursor, word) && stub_item_ends(cursor);
}
