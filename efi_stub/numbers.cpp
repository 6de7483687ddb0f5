#include "efi_stub/numbers.h"

#include <cstring>

#include "efi_stub/text.h"

namespace {

// Garbles other characters, but never into a letter.
char to_lower(char letter) { return static_cast<char>(letter | 0x20); }

bool has_hex_prefix(const char* text) { return text[0] == '0' && to_lower(text[1]) == 'x'; }

uint32_t base_of(const char* text) {
  if (has_hex_prefix(text) && stub_is_hex_digit(text[2])) return 16;
  return text[0] == '0' ? 8 : 10;
}

uint32_t digit_value(char digit) {
  return static_cast<uint32_t>(stub_is_digit(digit) ? digit - '0' : to_lower(digit) - 'a' + 10);
}

}  // namespace

uint64_t stub_parse_u64(const char* text, const char** end, uint32_t base) {
  if (base == 0) base = base_of(text);
  if (base == 16 && has_hex_prefix(text)) text += 2;

  uint64_t value = 0;
  for (; stub_is_hex_digit(*text) && digit_value(*text) < base; ++text) {
    value = value * base + digit_value(*text);
  }
  if (end != nullptr) *end = text;
  return value;
}

int32_t stub_parse_int(const char* text, const char** end, uint32_t base) {
  const bool negative = stub_take_char(text, '-');
  const auto magnitude = static_cast<uint32_t>(stub_parse_u64(text, end, base));
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

uint64_t stub_parse_size(const char* text, const char** end) {
  uint64_t value = stub_parse_u64(text, &text, 0);
  const char* const suffixes = "kmgtpe";
  if (const char* suffix = strchr(suffixes, to_lower(*text))) {
    value <<= 10 * (suffix - suffixes + 1);
    ++text;
  }
  if (end != nullptr) *end = text;
  return value;
}

stub_list_step stub_list_next_int(const char** cursor, int32_t* value) {
  if (*cursor == nullptr || **cursor == '\0') return stub_list_no_number;
  const char* digits = **cursor == '-' ? *cursor + 1 : *cursor;
  const int32_t number = stub_parse_int(*cursor, cursor, 0);
  if (value != nullptr) *value = number;

  if (*cursor == digits) return stub_list_no_number;
  if (stub_take_char(*cursor, ',')) return stub_list_comma;
  return **cursor == '-' ? stub_list_range : stub_list_last;
}

const char* stub_list_parse_ints(const char* text, int32_t nints, int32_t* ints) {
  int32_t index = 1;
  while (index < (nints == 0 ? INT32_MAX : nints)) {
    int32_t* const slot = &ints[nints == 0 ? 0 : index];
    const stub_list_step step = stub_list_next_int(&text, slot);
    if (step == stub_list_no_number) break;
    if (step != stub_list_range) {
      ++index;
      if (step == stub_list_last) break;
      continue;
    }

    // Takes all of the range but its last value, which the next round reads as an ordinary one.
    const int32_t first = *slot;
    const int64_t length = int64_t{stub_parse_int(++text, nullptr, 0)} - first;
    if (length < 0 || length > INT32_MAX - index) break;
    for (int32_t i = 0; i < length && index + i < nints; ++i) slot[i] = first + i;
    index += static_cast<int32_t>(length);
  }
  ints[0] = index - 1;
  return text;
}
