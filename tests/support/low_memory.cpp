/*
 * Maps a fixed range of low memory and uses the address sanitizer's poisoning to decide which
 * parts of it may be touched.
 */
#include "tests/support/low_memory.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

#include "runtime/address.h"

LowMemory::LowMemory(uint32_t size) : size_(size) {
  // MAP_FIXED_NOREPLACE fails where something is mapped already, instead of replacing it.
  if (mmap(pointer_to(base), size, PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) != pointer_to(base)) {
    throw std::runtime_error("the memory at 1 GiB is taken");
  }
  forbid(base, size);
}

LowMemory::~LowMemory() {
  // Unpoisoned first, or a later mapping here could inherit the poison.
  ASAN_UNPOISON_MEMORY_REGION(pointer_to(base), size_);
  munmap(pointer_to(base), size_);
}

void LowMemory::allow(uint32_t address, uint32_t size) {
  ASAN_UNPOISON_MEMORY_REGION(pointer_to(address), size);
  std::memset(pointer_to(address), 0xA5, size);
}

void LowMemory::forbid(uint32_t address, uint32_t size) {
  ASAN_POISON_MEMORY_REGION(pointer_to(address), size);
}
