// Files that options such as "initrd=" name in the load options.
#pragma once

#include <cstdint>

#include "uefi/loaded_image.h"

// Null until a lookup has found it.
extern EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* stub_devpath_from_text;

// Loads the file behind every occurrence of `option` (`option_size` bytes, without a NUL), back to
// back, into one block of pages that the caller owns. The block ends below `soft_limit` if there is
// room, and always below `hard_limit`. A name is a device path or a path on the image's own volume.
//
// If that comes to no bytes, both outputs are 0 and the status is EFI_NOT_READY. A failure has
// printed its message, keeps nothing and writes neither `address` nor `size`.
[[nodiscard]] EFI_STATUS stub_load_files_from_option(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                                     const CHAR16* option, uint32_t option_size,
                                                     uint32_t soft_limit, uint32_t hard_limit,
                                                     uint32_t* address, uint32_t* size);
