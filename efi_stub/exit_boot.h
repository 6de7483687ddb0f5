// The stub's last steps, which take the machine over from the firmware.
#pragma once

#include <cstdint>

#include "uefi/loaded_image.h"

// Returns only on failure, after its messages and with its own memory freed. Once ExitBootServices
// has been tried, the memory map stays installed.
[[nodiscard]] EFI_STATUS stub_build_dtb_and_boot(EFI_HANDLE image_handle,
                                                 const EFI_LOADED_IMAGE_PROTOCOL& image,
                                                 uint32_t kernel_address, const char* command_line);
