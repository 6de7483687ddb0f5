// The kernel's command line, made from the image's UTF-16 load options.
#pragma once

#include <cstdint>

#include "uefi/loaded_image.h"

// Measures the load options as they are, then converts them to UTF-8 up to the first NUL or LF.
// Text over stub_command_line_max is cut, with a message, at the last white space outside quotes.
// Returns a pool block that the caller owns and stores its size, or returns null.
[[nodiscard]] char* stub_load_options_to_cmdline(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                                 int32_t* size);

// A chance to correct the load options before they are scanned for file names. Changes nothing.
void stub_load_options_hook(const void** options, uint32_t* size);
