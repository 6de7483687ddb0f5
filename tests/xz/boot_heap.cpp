/*
 * Points boot_offset_table at the shared heap_words and a local CRC table, and readies both
 * whenever a BootHeap is constructed.
 */
#include "tests/xz/boot_heap.h"

#include "image/offset_table.h"
#include "xz/crc32.h"

namespace {

uint32_t crc32_table[256];

}  // namespace

const boot_offset_slots boot_offset_table = {
    .xzd_heap_cursor = &heap_words.cursor,
    .xzd_heap_live_blocks = &heap_words.live_blocks,
    .xzd_crc32_table = crc32_table,
    .boot_heap_limit = &heap_words.limit,
    .boot_heap_base = &heap_words.base,
};

BootHeap::BootHeap(uint32_t size) : memory_(size + 0x1000) {
  LowMemory::allow(LowMemory::base, size);
  // Members not named here become zero, so cursor and live_blocks start afresh with each heap.
  heap_words = {.base = LowMemory::base, .limit = LowMemory::base + size};
  xzd_crc32_table_build();
}
