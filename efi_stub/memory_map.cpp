#include "efi_stub/memory_map.h"

#include "efi_stub/firmware.h"

namespace {

// The map grows between the probe and the read, if only by the record's own allocation.
constexpr uint32_t stub_memmap_slack_descriptors = 32;

EFI_STATUS get_memory_map(stub_memory_map& map, uint32_t room, uint8_t* descriptors) {
  map.map_size = room;
  return stub_boot_services().GetMemoryMap(&map.map_size, descriptors, &map.map_key,
                                           &map.descriptor_size, &map.descriptor_version);
}

}  // namespace

EFI_MEMORY_DESCRIPTOR* stub_memory_map_entry(stub_memory_map& map, uint32_t index) {
  if (index >= map.map_size / map.descriptor_size) return nullptr;
  return reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(stub_memory_map_descriptors(map) +
                                                  index * map.descriptor_size);
}

EFI_STATUS stub_probe_memory_map(stub_memory_map* sizes) {
  return get_memory_map(*sizes, 0, nullptr) == EFI_BUFFER_TOO_SMALL ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

EFI_STATUS stub_read_memory_map(stub_memory_map** map, bool install) {
  stub_memory_map sizes;
  EFI_STATUS status = stub_probe_memory_map(&sizes);
  if (status != EFI_SUCCESS) return status;

  const uint32_t room = sizes.map_size + stub_memmap_slack_descriptors * sizes.descriptor_size;
  stub_memory_map* record;
  status = stub_pool_alloc(install ? EfiACPIReclaimMemory : EfiLoaderData, room + sizeof *record,
                           &record);
  // Installing can change the map, so it comes before the read.
  if (status == EFI_SUCCESS && install) {
    status = stub_config_table_install_or_free(stub_memory_map_table_guid, record);
  }
  if (status != EFI_SUCCESS) return status;

  record->buffer_size = room;
  status = stub_refresh_memory_map(*record);
  if (status == EFI_SUCCESS) {
    *map = record;
  } else if (install) {
    stub_config_table_discard(stub_memory_map_table_guid, record);
  } else {
    stub_pool_free(record);
  }
  return status;
}

EFI_STATUS stub_refresh_memory_map(stub_memory_map& map) {
  const EFI_STATUS status = get_memory_map(map, map.buffer_size, stub_memory_map_descriptors(map));
  return status == EFI_SUCCESS && map.descriptor_size == 0 ? EFI_LOAD_ERROR : status;
}
