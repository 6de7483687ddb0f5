// Host memory that 32-bit addresses can name, for code that keeps addresses in 32-bit words.
#pragma once

#include <cstdint>

// Mapped at a fixed address for the life of the object. The address sanitizer reports any access
// to a part of it that has not been allowed.
class LowMemory {
 public:
  static constexpr uint32_t base = 0x40000000;

  explicit LowMemory(uint32_t size);
  ~LowMemory();
  LowMemory(const LowMemory&) = delete;
  LowMemory& operator=(const LowMemory&) = delete;

  // Also fills the range with junk, to show up code that counts on fresh memory being zero.
  static void allow(uint32_t address, uint32_t size);
  static void forbid(uint32_t address, uint32_t size);

 private:
  uint32_t size_;
};
