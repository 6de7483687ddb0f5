#include "efi_stub/runtime_map.h"

#include <cstring>

#include "efi_stub/firmware.h"
#include "efi_stub/options.h"
#include "runtime/address.h"

namespace {

constexpr uint64_t stub_runtime_va_base = 0x20000000;

// A region keeps its offset within the largest page that a kernel may use, and one that could be
// mapped in blocks keeps their alignment too.
constexpr uint32_t largest_page = 0x10000;
constexpr uint32_t block_size = 0x200000;

bool is_runtime(const EFI_MEMORY_DESCRIPTOR& region) {
  return (region.Attribute & EFI_MEMORY_RUNTIME) != 0;
}

// Puts a region at or above `cursor`, and returns where it ends.
uint64_t place_region(EFI_MEMORY_DESCRIPTOR& region, uint64_t cursor) {
  const uint64_t offset = region.PhysicalStart % largest_page;
  const uint64_t size = offset + region.NumberOfPages * EFI_PAGE_SIZE;
  const bool in_blocks = size >= block_size && region.PhysicalStart % block_size == 0;
  const uint64_t start = align_up(cursor, in_blocks ? block_size : largest_page);
  region.VirtualStart = start + offset;
  return start + size;
}

}  // namespace

EFI_STATUS stub_alloc_runtime_map_buffer(stub_runtime_map& runtime) {
  stub_memory_map sizes;
  const EFI_STATUS status = stub_probe_memory_map(&sizes);
  if (status != EFI_SUCCESS) return status;
  runtime.buffer_size = sizes.map_size;
  runtime.descriptor_size = sizes.descriptor_size;
  runtime.descriptor_version = sizes.descriptor_version;
  return stub_pool_alloc(EfiLoaderData, runtime.buffer_size, &runtime.buffer);
}

bool stub_assign_runtime_virtual_addresses(stub_memory_map& map, stub_runtime_map& runtime) {
  uint64_t cursor = stub_runtime_va_base;
  runtime.count = 0;
  for (uint32_t i = 0; EFI_MEMORY_DESCRIPTOR* region = stub_memory_map_entry(map, i); ++i) {
    if (!is_runtime(*region)) continue;
    region->VirtualStart = region->PhysicalStart;
    if (stub_flag_novamap) continue;

    const uint32_t used = runtime.count * map.descriptor_size;
    if (map.descriptor_size > runtime.buffer_size - used) return false;
    cursor = place_region(*region, cursor);
    memcpy(runtime.buffer + used, region, map.descriptor_size);
    ++runtime.count;
  }
  return true;
}

void stub_set_runtime_map(const stub_runtime_map& runtime, stub_memory_map& map) {
  const EFI_STATUS status = stub_runtime_services().SetVirtualAddressMap(
      runtime.count * runtime.descriptor_size, runtime.descriptor_size, runtime.descriptor_version,
      runtime.buffer);
  if (status == EFI_SUCCESS) return;
  for (uint32_t i = 0; EFI_MEMORY_DESCRIPTOR* region = stub_memory_map_entry(map, i); ++i) {
    if (is_runtime(*region)) region->VirtualStart = UINT64_MAX;
  }
}
