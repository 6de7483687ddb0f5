// Snapshots of the firmware's memory map. The last one becomes a table for the kernel.
#pragma once

#include <cstdint>

#include "uefi/memory.h"

constexpr EFI_GUID stub_memory_map_table_guid = {
    0x800F683F, 0xD08B, 0x423A, {0xA2, 0x93, 0x96, 0x5C, 0x3C, 0x6F, 0xE2, 0xB4}};

// `buffer_size` bytes of room follow, of which descriptors fill the first `map_size`.
struct stub_memory_map {
  uint32_t map_size;
  uint32_t descriptor_size;
  uint32_t descriptor_version;
  uint32_t map_key;
  uint32_t buffer_size;
  uint32_t reserved;
};
static_assert(offsetof(stub_memory_map, map_key) == 12 &&
              offsetof(stub_memory_map, buffer_size) == 16);
static_assert(sizeof(stub_memory_map) == 24);

inline uint8_t* stub_memory_map_descriptors(stub_memory_map& map) {
  return reinterpret_cast<uint8_t*>(&map + 1);
}

// The descriptor with this index, or null past the last.
EFI_MEMORY_DESCRIPTOR* stub_memory_map_entry(stub_memory_map& map, uint32_t index);

// Fills in only the sizes and the version, as they are just now. Fails with EFI_LOAD_ERROR.
[[nodiscard]] EFI_STATUS stub_probe_memory_map(stub_memory_map* sizes);

// Reads the map into a new pool record, which the caller owns. With `install` the record becomes a
// configuration table as well. A failure leaves nothing behind.
[[nodiscard]] EFI_STATUS stub_read_memory_map(stub_memory_map** map, bool install);

// Reads the map again into the same record. Calls no service but GetMemoryMap.
[[nodiscard]] EFI_STATUS stub_refresh_memory_map(stub_memory_map& map);
