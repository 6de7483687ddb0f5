/*
 * Allocates by advancing one cursor and counts the live blocks, without recording where they lie.
 */
#include "xz/heap.h"

#include "image/offset_table.h"
#include "runtime/address.h"

void* xzd_heap_alloc(int32_t size) {
  if (size < 0) return nullptr;

  uint32_t& cursor = *boot_offset_table.xzd_heap_cursor;
  // A cursor of 0 means unused. From 0x1004, a request for 10 bytes starts at 0x1008 and leaves
  // the cursor at 0x1012.
  const uint64_t start = align_up(cursor != 0 ? cursor : *boot_offset_table.boot_heap_base, 8);
  const uint64_t end = start + static_cast<uint32_t>(size);
  cursor = saturate32(end);

  const uint32_t last_address = *boot_offset_table.boot_heap_limit - 1;
  if (end > last_address) return nullptr;

  ++*boot_offset_table.xzd_heap_live_blocks;
  return pointer_to(static_cast<uint32_t>(start));
}

void xzd_heap_release(void* /*block*/) {
  if (--*boot_offset_table.xzd_heap_live_blocks == 0) {
    *boot_offset_table.xzd_heap_cursor = *boot_offset_table.boot_heap_base;
  }
}
