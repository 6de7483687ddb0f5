// The initial RAM disk.
#pragma once

#include <cstdint>

#include "uefi/loaded_image.h"

// Names both the provider's device path and the table.
constexpr EFI_GUID KELVO_EFI_INITRD_MEDIA_GUID = {
    0x5568E427, 0x68FC, 0x4F3D, {0xAC, 0x74, 0xCA, 0x55, 0x52, 0x31, 0xCC, 0x68}};

struct stub_initrd_table {
  uint32_t address;
  uint32_t size;
};
static_assert(offsetof(stub_initrd_table, size) == 4 && sizeof(stub_initrd_table) == 8);

// Loads it from the firmware's load-file-2 provider and measures it. If the firmware finds no
// provider, or no pages for its data, loads the "initrd=" files of `image` instead. Then installs
// the table. `image` and `table` may be null.
//
// Having none to load is a success. A failure has printed its message and keeps nothing.
EFI_STATUS stub_initrd_load(const EFI_LOADED_IMAGE_PROTOCOL* image, uint32_t soft_limit,
                            uint32_t hard_limit, stub_initrd_table** table);
