// Character classes, and small steps for reading 8-bit text at a cursor.
#pragma once

#include <array>
#include <cstdint>

enum stub_character_class : uint8_t {
  stub_class_upper = 0x01,
  stub_class_lower = 0x02,
  stub_class_digit = 0x04,
  stub_class_control = 0x08,
  stub_class_punctuation = 0x10,
  stub_class_space = 0x20,
  stub_class_hex_letter = 0x40,
  stub_class_hard_space = 0x80,
};

// The classes of each Latin-1 character.
extern const std::array<uint8_t, 256> stub_ctype_table;

inline bool stub_is_space(char character) {
  return (stub_ctype_table[static_cast<uint8_t>(character)] & stub_class_space) != 0;
}

inline bool stub_is_hex_digit(char character) {
  return (stub_ctype_table[static_cast<uint8_t>(character)] &
          (stub_class_digit | stub_class_hex_letter)) != 0;
}

constexpr bool stub_is_digit(char character) { return character >= '0' && character <= '9'; }

// Returns the first byte that is not white space.
char* stub_skip_spaces(char* cursor);

bool stub_str_has_prefix(const char* text, const char* prefix);

// Each steps over what it is given if that stands at the cursor, and says whether it did.
bool stub_take_char(const char*& cursor, char character);
bool stub_take_prefix(const char*& cursor, const char* prefix);

// For comma-separated lists: whether an item ends at `cursor`, and where the next one starts.
constexpr bool stub_item_ends(const char* cursor) { return *cursor == ',' || *cursor == '\0'; }
const char* stub_next_item(const char* cursor);

// Whether the item at `cursor` is exactly `word`.
bool stub_item_is(const char* cursor, const char* word);
