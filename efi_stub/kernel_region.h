// Where the kernel goes on the UEFI road.
#pragma once

#include <cstdint>

#include "uefi/base.h"

struct stub_kernel_region {
  uint32_t image_address;  // Where the start-up code will unpack the kernel.
  uint32_t image_size;     // Always 0: nothing is there until then.
  uint32_t reserve_address;
  uint32_t reserve_size;
};

// Reserves 32 MiB for the kernel and its translation table, whatever the kernel's size, out of
// the first free range of 34 MiB. Prints a message on failure, and writes `region` on success.
[[nodiscard]] EFI_STATUS stub_kernel_region_reserve(stub_kernel_region* region);
