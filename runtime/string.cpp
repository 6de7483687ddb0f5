// The memory and string routines that the compiler, libfdt and the rest of the image call.
// None makes an unaligned access, and none has data of its own.
#include <cstdint>
#include <cstring>

#include "runtime/address.h"
#include "runtime/byte_order.h"

extern "C" {

// Copies front to back, which memmove counts on.
void* memcpy(void* destination, const void* source, size_t size) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  constexpr size_t word_size = sizeof(aliasing_word);
  // The low bits of the two addresses are ORed, so one misaligned pointer is enough to send the
  // whole copy to the byte loop.
  if ((address_of(to) | address_of(from)) % word_size == 0) {
    for (; size >= word_size; size -= word_size, to += word_size, from += word_size) {
      *reinterpret_cast<aliasing_word*>(to) = *reinterpret_cast<const aliasing_word*>(from);
    }
  }
  // Copies the last zero to three bytes after the word loop, or everything if that did not run.
  for (; size > 0; --size) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
  // The subtraction is unsigned. A destination below the source wraps to a huge distance and is
  // copied forwards. With the destination 4 bytes above the source and a size of 8, 4 is less than
  // 8, and the copy must run backwards to read each byte before overwriting it.
  if (address_of(destination) - address_of(source) >= size) {
    return memcpy(destination, source, size);
  }
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  while (size-- > 0) to[size] = from[size];
  return destination;
}

void* memset(void* destination, int byte, size_t size) {
  auto* to = static_cast<uint8_t*>(destination);
  for (; size > 0; --size) *to++ = static_cast<uint8_t>(byte);
  return destination;
}

int memcmp(const void* left, const void* right, size_t size) {
  const auto* a = static_cast<const uint8_t*>(left);
  const auto* b = static_cast<const uint8_t*>(right);
  for (; size > 0; --size, ++a, ++b) {
    if (*a != *b) return *a - *b;
  }
  return 0;
}

void* memchr(const void* memory, int byte, size_t size) {
  for (const auto* at = static_cast<const uint8_t*>(memory); size > 0; --size, ++at) {
    if (*at == static_cast<uint8_t>(byte)) return const_cast<uint8_t*>(at);
  }
  return nullptr;
}

size_t strnlen(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

size_t strlen(const char* text) { return strnlen(text, SIZE_MAX); }

int strncmp(const char* left, const char* right, size_t limit) {
  for (; limit > 0; --limit, ++left, ++right) {
    // Compared as unsigned bytes, so 0x80 sorts after 0x7F even where char is signed.
    if (*left != *right) return static_cast<uint8_t>(*left) - static_cast<uint8_t>(*right);
    if (*left == '\0') break;
  }
  return 0;
}

int strcmp(const char* left, const char* right) { return strncmp(left, right, SIZE_MAX); }

char* strchr(const char* text, int character) {
  // The extra byte takes in the terminator, so a search for '\0' finds the end of the text.
  return static_cast<char*>(memchr(text, character, strlen(text) + 1));
}

char* strrchr(const char* text, int character) {
  const char* last = nullptr;
  // The terminator is tested before the loop ends, so it can be found here too.
  do {
    if (*text == static_cast<char>(character)) last = text;
  } while (*text++ != '\0');
  return const_cast<char*>(last);
}

char* strstr(const char* text, const char* wanted) {
  const size_t length = strlen(wanted);
  // An empty `wanted` matches at once, because a comparison of zero characters gives 0.
  do {
    if (strncmp(text, wanted, length) == 0) return const_cast<char*>(text);
  } while (*text++ != '\0');
  return nullptr;
}

}  // extern "C"
