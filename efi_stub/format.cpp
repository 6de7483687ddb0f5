#include "efi_stub/format.h"

#include <algorithm>
#include <cstring>

#include "efi_stub/text.h"
#include "efi_stub/unicode.h"
#include "runtime/address.h"

namespace {

enum stub_fmt_flags : uint32_t {
  zero_fill = 0x01,
  signed_value = 0x02,
  plus_sign = 0x04,
  space_sign = 0x08,
  left_justified = 0x10,
  lower_case = 0x20,  // Also the bit that makes a letter lower case.
  alternate_form = 0x40,
  utf16_source = 0x80,
};

struct directive {
  uint32_t flags = 0;
  uint32_t width = 0;
  int32_t precision = -1;  // Negative when absent.
  int32_t modifier = 0;    // -2 for "hh" up to 2 for "ll".
};

struct formatter {
  char* buffer;
  uint32_t size;
  uint32_t count;  // Goes on past `size`.
  va_list arguments;
};

void put(formatter& out, char byte) {
  if (out.count < out.size) out.buffer[out.count] = byte;
  ++out.count;
}

void put_bytes(formatter& out, const char* bytes, uint32_t length) {
  while (length-- > 0) put(out, *bytes++);
}

// Fills up a field of `width` of which `used` places are taken.
void pad(formatter& out, char fill, uint32_t width, uint32_t used) {
  for (; used < width; ++used) put(out, fill);
}

void pad_before(formatter& out, const directive& how, uint32_t length) {
  if ((how.flags & left_justified) == 0) pad(out, ' ', how.width, length);
}

void pad_after(formatter& out, const directive& how, uint32_t length) {
  if ((how.flags & left_justified) != 0) pad(out, ' ', how.width, length);
}

// ---- Directives ----

int32_t stub_fmt_read_number(const char*& cursor, va_list& arguments) {
  if (stub_take_char(cursor, '*')) return va_arg(arguments, int);
  uint32_t number = 0;
  for (; stub_is_digit(*cursor); ++cursor) {
    number = number * 10 + static_cast<uint32_t>(*cursor - '0');
  }
  return static_cast<int32_t>(number);
}

uint32_t flag_for(char character) {
  switch (character) {
    case '-': return left_justified;
    case '+': return plus_sign;
    case ' ': return space_sign;
    case '#': return alternate_form;
    case '0': return zero_fill;
    default: return 0;
  }
}

// Reads what stands between the '%' and the conversion character.
directive read_directive(const char*& cursor, va_list& arguments) {
  directive how;
  for (; flag_for(*cursor) != 0; ++cursor) how.flags |= flag_for(*cursor);

  const int32_t width = stub_fmt_read_number(cursor, arguments);
  how.width = static_cast<uint32_t>(width);
  if (width < 0) {
    how.width = -how.width;
    how.flags |= left_justified;
  }
  if (stub_take_char(cursor, '.')) how.precision = stub_fmt_read_number(cursor, arguments);
  if ((how.flags & left_justified) != 0 || how.precision >= 0) how.flags &= ~zero_fill;

  if (stub_take_char(cursor, 'h')) {
    how.modifier = stub_take_char(cursor, 'h') ? -2 : -1;
  } else if (stub_take_char(cursor, 'l')) {
    how.modifier = stub_take_char(cursor, 'l') ? 2 : 1;
  }
  if (how.modifier == 1) how.flags |= utf16_source;
  return how;
}

// ---- Numbers ----

// Writes the four digits of a value below 10000 before `end`.
void stub_fmt_put4(char* end, uint32_t value) {
  for (int digit = 0; digit < 4; ++digit) {
    const uint32_t tenth = value * 3277 >> 15;
    *--end = static_cast<char>('0' + value - 10 * tenth);
    value = tenth;
  }
}

// Writes the four low digits before `end` and returns the rest. Exact below 1,128,869,999.
uint32_t stub_fmt_put4_divmod(char* end, uint32_t value) {
  const auto quotient = static_cast<uint32_t>(uint64_t{value} * 0x346DC5D7 >> 43);
  stub_fmt_put4(end, value - 10000 * quotient);
  return quotient;
}

// Writes the digits before `end` and returns their start. The value is converted from base 2^16
// to base 10000, where 2^16 is 6'5536, 2^32 is 42'9496'7296 and 2^48 is 281'4749'7671'0656.
char* decimal_digits(char* end, uint64_t value) {
  const uint32_t d0 = static_cast<uint16_t>(value);
  const uint32_t d1 = static_cast<uint16_t>(value >> 16);
  const uint32_t d2 = static_cast<uint16_t>(value >> 32);
  const uint32_t d3 = static_cast<uint16_t>(value >> 48);
  uint32_t carry = stub_fmt_put4_divmod(end, d0 + 5536 * d1 + 7296 * d2 + 656 * d3);
  carry = stub_fmt_put4_divmod(end - 4, carry + 6 * d1 + 9496 * d2 + 7671 * d3);
  carry = stub_fmt_put4_divmod(end - 8, carry + 42 * d2 + 4749 * d3);
  carry = stub_fmt_put4_divmod(end - 12, carry + 281 * d3);
  stub_fmt_put4(end - 16, carry);

  char* start = end - 20;
  while (start != end && *start == '0') ++start;
  return start;
}

// Like decimal_digits, and like it gives no digit for 0.
char* digits_of(char* end, uint64_t value, uint32_t base, uint32_t flags) {
  if (base == 10) return decimal_digits(end, value);
  for (; value != 0; value = base == 8 ? value >> 3 : value >> 4) {
    *--end = static_cast<char>("0123456789ABCDEF"[value & (base - 1)] | (flags & lower_case));
  }
  return end;
}

// The sign, or the "0x" of a hexadecimal number that shows any digit.
const char* prefix_for(uint32_t flags, bool negative, bool hexadecimal) {
  if ((flags & signed_value) != 0) {
    if (negative) return "-";
    if ((flags & plus_sign) != 0) return "+";
    if ((flags & space_sign) != 0) return " ";
  }
  if (!hexadecimal || (flags & alternate_form) == 0) return "";
  return (flags & lower_case) != 0 ? "0x" : "0X";
}

void put_number(formatter& out, const directive& how, uint64_t value, uint32_t base) {
  const bool negative = (how.flags & signed_value) != 0 && static_cast<int64_t>(value) < 0;
  char buffer[22];  // 64 bits in octal.
  const char* digits = digits_of(std::end(buffer), negative ? -value : value, base, how.flags);
  const auto digit_count = static_cast<uint32_t>(std::end(buffer) - digits);

  uint32_t places = std::max<uint32_t>(digit_count, how.precision < 0 ? 1 : how.precision);
  if (base == 8 && (how.flags & alternate_form) != 0 && places == digit_count) ++places;
  const char* prefix = prefix_for(how.flags, negative, base == 16 && places > 0);
  const auto prefix_length = static_cast<uint32_t>(strlen(prefix));

  uint32_t length = prefix_length + places;
  if ((how.flags & zero_fill) != 0) length = std::max(length, how.width);
  pad_before(out, how, length);
  put_bytes(out, prefix, prefix_length);
  pad(out, '0', length, prefix_length + digit_count);
  put_bytes(out, digits, digit_count);
  pad_after(out, how, length);
}

uint64_t next_integer(va_list& arguments, const directive& how) {
  if (how.modifier == 2) return va_arg(arguments, uint64_t);
  const uint32_t unused_bits = how.modifier == -2 ? 24 : how.modifier == -1 ? 16 : 0;
  const uint32_t top_aligned = va_arg(arguments, uint32_t) << unused_bits;
  if ((how.flags & signed_value) == 0) return top_aligned >> unused_bits;
  return static_cast<uint64_t>(static_cast<int32_t>(top_aligned) >> unused_bits);
}

// ---- Text ----

// Takes the next character if its UTF-8 form fits in `budget` bytes, else returns 0. Reads no
// unit that could not be part of such a character.
char32_t take_utf16_character(const char16_t*& units, uint32_t budget) {
  if (budget == 0 || stub_utf8_length(*units) > budget) return 0;
  const char32_t unit = *units++;
  if (stub_is_high_surrogate(unit)) {
    if (budget < 4) return 0;
    if (stub_is_low_surrogate(*units)) {
      return stub_first_paired_character +
             ((unit - stub_first_high_surrogate) << stub_surrogate_bits) +
             (*units++ - stub_first_low_surrogate);
    }
  }
  return stub_is_surrogate(unit) ? U'\uFFFD' : unit;
}

// Half a character would be invalid text, so the string ends early instead.
void put_character(formatter& out, char32_t character) {
  const uint32_t length = stub_utf8_length(character);
  if (length == 1) return put(out, static_cast<char>(character));
  if (out.count + length >= out.size) return pad(out, '\0', length, 0);

  uint32_t shift = 6 * (length - 1);
  put(out, static_cast<char>(0xFF00U >> length | character >> shift));
  while (shift > 0) {
    shift -= 6;
    put(out, static_cast<char>(0x80 | (character >> shift & 0x3F)));
  }
}

// Returns the length of what it put.
uint32_t put_utf16_units(formatter& out, const char16_t* units, uint32_t limit) {
  const uint32_t start = out.count;
  while (const char32_t character = take_utf16_character(units, limit - (out.count - start))) {
    put_character(out, character);
  }
  return out.count - start;
}

void put_utf16_text(formatter& out, const directive& how, const char16_t* units, uint32_t limit) {
  formatter nowhere{};
  const uint32_t length = put_utf16_units(nowhere, units, limit);
  pad_before(out, how, length);
  put_utf16_units(out, units, limit);
  pad_after(out, how, length);
}

void put_text(formatter& out, const directive& how, const char* bytes, uint32_t length) {
  pad_before(out, how, length);
  put_bytes(out, bytes, length);
  pad_after(out, how, length);
}

void convert_character(formatter& out, const directive& how) {
  char16_t units[2] = {};
  units[0] = static_cast<char16_t>(va_arg(out.arguments, int));
  if ((how.flags & utf16_source) != 0) return put_utf16_text(out, how, units, INT32_MAX);
  const auto byte = static_cast<char>(units[0]);
  put_text(out, how, &byte, 1);
}

void convert_string(formatter& out, const directive& how) {
  const uint32_t limit = how.precision < 0 ? INT32_MAX : static_cast<uint32_t>(how.precision);
  const void* text = va_arg(out.arguments, const void*);
  if (text == nullptr) return put_text(out, how, "(null)", limit >= 6 ? 6 : 0);
  if ((how.flags & utf16_source) != 0) {
    return put_utf16_text(out, how, static_cast<const char16_t*>(text), limit);
  }
  const auto* bytes = static_cast<const char*>(text);
  put_text(out, how, bytes, static_cast<uint32_t>(strnlen(bytes, limit)));
}

// Returns false for a character that is no conversion.
bool convert(formatter& out, directive how, char conversion) {
  uint32_t base = 16;
  switch (conversion) {
    case 'c': convert_character(out, how); return true;
    case 's': convert_string(out, how); return true;
    case 'p':
      how.flags |= lower_case;
      if (how.precision < 0) how.precision = 8;
      put_number(out, how, address_of(va_arg(out.arguments, const void*)), base);
      return true;
    case 'd':
    case 'i': how.flags |= signed_value; [[fallthrough]];
    case 'u': base = 10; break;
    case 'o': base = 8; break;
    case 'x': how.flags |= lower_case; break;
    case 'X': break;
    default: return false;
  }
  put_number(out, how, next_integer(out.arguments, how), base);
  return true;
}

}  // namespace

int stub_vformat(char* buffer, uint32_t size, const char* format, va_list arguments) {
  formatter out{.buffer = buffer, .size = size, .count = 0, .arguments = {}};
  va_copy(out.arguments, arguments);
  for (; *format != '\0'; ++format) {
    if (!stub_take_char(format, '%') || *format == '%') {
      put(out, *format);
      continue;
    }
    const directive how = read_directive(format, out.arguments);
    if (!convert(out, how, *format)) break;
  }
  va_end(out.arguments);

  if (size > 0) buffer[std::min(size - 1, out.count)] = '\0';
  return static_cast<int>(out.count);
}

int stub_format(char* buffer, uint32_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = stub_vformat(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}
