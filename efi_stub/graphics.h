// Chooses a display and its mode.
#pragma once

#include <cstdint>

#include "efi_stub/screen_info.h"
#include "uefi/graphics.h"

// Takes the first display with a frame buffer among the handles of `protocol`, preferring one that
// is a console, sets the mode that stub_requested_video asks for and describes it in `record`.
// `handle_bytes` is what stub_handles_probe reported.
//
// A request that cannot be met is reported, and the current mode stays. Fails, with `record`
// untouched, only when there is no such display or the handles cannot be read.
[[nodiscard]] EFI_STATUS stub_graphics_setup(stub_screen_info& record, const EFI_GUID& protocol,
                                             uint32_t handle_bytes);

// The bits per pixel that requests are matched against: 32, or the span of all the masks together.
uint8_t stub_pixel_depth(int32_t pixel_format, const EFI_PIXEL_BITMASK& masks);
