// The UEFI road starts here. In order, the stub
//
//   takes the command line and reserves the kernel's memory (stub_uefi_entry);
//   installs the kernel's configuration tables (stub_boot_sequence);
//   builds the device tree, leaves boot services and hands over (stub_build_dtb_and_boot).
//
// It runs unrelocated wherever the firmware loaded it, so it can have no tables of pointers, and
// before the zero fill, so all its variables are in the file.
#pragma once

#include <cstdint>

#include "uefi/loaded_image.h"

constexpr EFI_GUID stub_memreserve_table_guid = {
    0x888EB0C6, 0x8EDE, 0x4FF5, {0xA8, 0xF0, 0x9A, 0xEE, 0x5C, 0xB9, 0x77, 0xC2}};

// For the kernel's memory reservations. The stub has none to pass on, and installs it all zero.
struct stub_memreserve_table {
  uint32_t zero[4];
};
static_assert(sizeof(stub_memreserve_table) == 16);

// The PE entry point. Returns only when the boot has failed, with the status of the failing step.
extern "C" EFI_STATUS stub_uefi_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

// The highest address that the initial RAM disk may reach, for the kernel to find it mapped.
uint32_t stub_initrd_hard_limit(uint32_t kernel_address);
