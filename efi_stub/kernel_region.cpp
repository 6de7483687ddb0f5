#include "efi_stub/kernel_region.h"

#include "efi_stub/console.h"
#include "efi_stub/pages.h"
#include "image/layout.h"
#include "runtime/address.h"

namespace {

constexpr uint32_t stub_kernel_base_align = 0x200000;

// Enough to hold the reservation at its offset from an aligned base, wherever it starts.
constexpr uint32_t stub_kernel_alloc_size = stub_kernel_reserve_size + stub_kernel_base_align;

static_assert(stub_kernel_reserve_offset + boot_translation_table_size <= boot_kernel_text_offset);

}  // namespace

EFI_STATUS stub_kernel_region_reserve(stub_kernel_region* region) {
  uint32_t start;
  const EFI_STATUS status =
      stub_pages_alloc_first_fit(stub_kernel_alloc_size, EFI_PAGE_SIZE, &start, 0);
  if (status != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Unable to allocate memory for uncompressed kernel.\n");
    return status;
  }

  // The first pages above the base are not needed, so it may lie just below the allocation.
  uint32_t base = align_down(start, stub_kernel_base_align);
  if (start - base > stub_kernel_reserve_offset) {
    base += stub_kernel_base_align;
    stub_log_print(STUB_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n", start,
                   base);
  }
  *region = {.image_address = base + boot_kernel_text_offset,
             .image_size = 0,
             .reserve_address = base + stub_kernel_reserve_offset,
             .reserve_size = stub_kernel_reserve_size};

  const uint32_t head = region->reserve_address - start;
  const uint32_t tail = stub_kernel_alloc_size - stub_kernel_reserve_size - head;
  stub_free_pages(head, start);
  stub_free_pages(tail, region->reserve_address + stub_kernel_reserve_size);

  stub_log_print(STUB_DEBUG "image addr == 0x%lx, reserve_addr == 0x%lx\n", region->image_address,
                 region->reserve_address);
  return EFI_SUCCESS;
}
