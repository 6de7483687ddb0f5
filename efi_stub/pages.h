// Page allocations below 4 GiB, as loader data. Sizes are in bytes and are rounded up. A failure
// leaves `*address` alone. The caller frees with stub_free_pages and the same size.
#pragma once

#include <cstdint>

#include "uefi/memory.h"

constexpr uint32_t stub_page_count(uint32_t size) {
  return size / EFI_PAGE_SIZE + (size % EFI_PAGE_SIZE != 0 ? 1 : 0);
}

// Allocates pages that end at or below `maximum`. A request that no memory could meet (4 GiB of
// pages, or a maximum inside the first page) fails with EFI_OUT_OF_RESOURCES.
[[nodiscard]] EFI_STATUS stub_alloc_pages_below(uint32_t size, uint32_t* address, uint32_t maximum);

// Allocates from the first free range in the memory map that has room at or above `minimum`,
// passing over memory that can be unplugged. `alignment` is a power of two, or 0.
[[nodiscard]] EFI_STATUS stub_pages_alloc_first_fit(uint32_t size, uint32_t alignment,
                                                    uint32_t* address, uint32_t minimum);

// Does nothing for size 0.
void stub_free_pages(uint32_t size, uint32_t address);

// Copies an image into `allocation_size` bytes of new pages, at `preferred` or else by first fit,
// and updates `image_address`. The old image stays as it is.
[[nodiscard]] EFI_STATUS stub_image_relocate(uint32_t* image_address, uint32_t image_size,
                                             uint32_t allocation_size, uint32_t preferred,
                                             uint32_t alignment, uint32_t minimum);
