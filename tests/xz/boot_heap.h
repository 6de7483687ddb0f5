// Stands in for the start-up code: supplies boot_offset_table and the memory behind it.
#pragma once

#include <cstdint>

#include "tests/support/low_memory.h"

struct HeapWords {
  uint32_t base;
  uint32_t limit;
  uint32_t cursor;
  int32_t live_blocks;
};
inline HeapWords heap_words;

// A fresh boot heap, with the CRC-32 table built. One at a time.
class BootHeap {
 public:
  explicit BootHeap(uint32_t size = 0x10000);

 private:
  LowMemory memory_;
};
