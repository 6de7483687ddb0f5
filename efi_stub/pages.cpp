#include "efi_stub/pages.h"

#include <algorithm>
#include <cstring>

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "efi_stub/memory_map.h"
#include "runtime/address.h"

namespace {

constexpr uint64_t address_space_end = uint64_t{1} << 32;
constexpr uint32_t largest_size = address_space_end - EFI_PAGE_SIZE;

EFI_STATUS allocate(EFI_ALLOCATE_TYPE type, uint32_t size, uint32_t where, uint32_t* address) {
  if (size > largest_size) return EFI_OUT_OF_RESOURCES;
  EFI_PHYSICAL_ADDRESS memory = where;
  const EFI_STATUS status =
      stub_boot_services().AllocatePages(type, EfiLoaderData, stub_page_count(size), &memory);
  if (status == EFI_SUCCESS) *address = static_cast<uint32_t>(memory);
  return status;
}

bool allocate_within(const EFI_MEMORY_DESCRIPTOR& range, uint32_t size, uint32_t alignment,
                     uint32_t* address, uint32_t minimum) {
  if (range.Type != EfiConventionalMemory || (range.Attribute & EFI_MEMORY_HOT_PLUGGABLE) != 0) {
    return false;
  }
  const uint64_t start = align_up(std::max<uint64_t>(range.PhysicalStart, minimum), alignment);
  const uint64_t end =
      std::min(range.PhysicalStart + range.NumberOfPages * EFI_PAGE_SIZE, address_space_end);
  return start < end && size <= end - start &&
         allocate(AllocateAddress, size, static_cast<uint32_t>(start), address) == EFI_SUCCESS;
}

}  // namespace

EFI_STATUS stub_alloc_pages_below(uint32_t size, uint32_t* address, uint32_t maximum) {
  if (maximum < EFI_PAGE_SIZE - 1) return EFI_OUT_OF_RESOURCES;
  return allocate(AllocateMaxAddress, size, align_down(maximum + 1, EFI_PAGE_SIZE) - 1, address);
}

EFI_STATUS stub_pages_alloc_first_fit(uint32_t size, uint32_t alignment, uint32_t* address,
                                      uint32_t minimum) {
  stub_memory_map* map;
  EFI_STATUS status = stub_read_memory_map(&map, false);
  if (status != EFI_SUCCESS) return status;

  status = EFI_NOT_FOUND;
  for (uint32_t i = 0; const EFI_MEMORY_DESCRIPTOR* range = stub_memory_map_entry(*map, i); ++i) {
    if (allocate_within(*range, size, std::max(alignment, EFI_PAGE_SIZE), address, minimum)) {
      status = EFI_SUCCESS;
      break;
    }
  }
  stub_pool_free(map);
  return status;
}

void stub_free_pages(uint32_t size, uint32_t address) {
  if (size != 0) stub_boot_services().FreePages(address, stub_page_count(size));
}

EFI_STATUS stub_image_relocate(uint32_t* image_address, uint32_t image_size,
                               uint32_t allocation_size, uint32_t preferred, uint32_t alignment,
                               uint32_t minimum) {
  if (image_address == nullptr || image_size == 0 || image_size > allocation_size) {
    return EFI_INVALID_PARAMETER;
  }

  uint32_t address;
  EFI_STATUS status = allocate(AllocateAddress, allocation_size, preferred, &address);
  if (status != EFI_SUCCESS) {
    status = stub_pages_alloc_first_fit(allocation_size, alignment, &address, minimum);
  }
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to allocate usable memory for kernel.\n");
    return status;
  }
  memcpy(pointer_to(address), pointer_to(*image_address), image_size);
  *image_address = address;
  return EFI_SUCCESS;
}
