#pragma once

#include <cstdint>

// Unpacks the kernel to `kernel_address` and enters it with `device_tree`. For the EFI stub, once
// boot services are gone. The kernel's memory and the 16 KiB below it must be reserved.
extern "C" [[noreturn]] void boot_uefi_handover(uint32_t kernel_address, const void* device_tree,
                                                uint32_t device_tree_size);
