// Conversions between pointers and the 32-bit physical addresses that tables and registers hold.
// Memory is mapped flat for the whole boot, so the two are the same number.
#pragma once

#include <cstdint>

inline uint32_t address_of(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

template <typename T = void>
T* pointer_to(uint32_t address) {
  return reinterpret_cast<T*>(uintptr_t{address});
}

// Both of these need an alignment that is a power of two.
template <typename T>
constexpr T align_down(T value, uint32_t alignment) {
  return value & ~T{alignment - 1};
}

// Works in 64 bits, so that an address near the top rounds to 4 GiB and not to 0.
constexpr uint64_t align_up(uint64_t value, uint32_t alignment) {
  return align_down(value + (alignment - 1), alignment);
}

// An address or a size that was worked out in 64 bits, or all ones if it does not fit.
constexpr uint32_t saturate32(uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}
