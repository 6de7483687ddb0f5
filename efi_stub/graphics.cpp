#include "efi_stub/graphics.h"

#include "efi_stub/console.h"
#include "efi_stub/firmware.h"
#include "efi_stub/key_wait.h"
#include "efi_stub/video_option.h"

namespace {

using mode_info = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

constexpr uint32_t stub_mode_list_wait_us = 10'000'000;

bool has_frame_buffer(const mode_info& info) { return info.PixelFormat <= PixelBitMask; }

uint8_t depth_of(const mode_info& info) {
  return stub_pixel_depth(info.PixelFormat, info.PixelInformation);
}

uint32_t area_of(const mode_info& info) {
  return info.HorizontalResolution * info.VerticalResolution;
}

bool query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* display, uint32_t number, mode_info& info) {
  UINTN size;
  mode_info* firmware_copy;
  if (display->QueryMode(display, number, &size, &firmware_copy) != EFI_SUCCESS) return false;
  info = *firmware_copy;
  stub_pool_free(firmware_copy);
  return true;
}

// Whether `number` is a mode to switch to.
bool query_alternative(EFI_GRAPHICS_OUTPUT_PROTOCOL* display, uint32_t number, mode_info& info) {
  return number != display->Mode->Mode && query_mode(display, number, info) &&
         has_frame_buffer(info);
}

EFI_GRAPHICS_OUTPUT_PROTOCOL* choose_display(std::span<EFI_HANDLE> handles,
                                             const EFI_GUID& protocol) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* first = nullptr;
  for (EFI_HANDLE handle : handles) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* display;
    if (stub_handle_protocol(handle, protocol, &display) != EFI_SUCCESS) continue;
    if (!has_frame_buffer(*display->Mode->Info)) continue;

    void* unused;
    if (stub_handle_protocol(handle, EFI_CONSOLE_OUT_DEVICE_GUID, &unused) == EFI_SUCCESS) {
      return display;
    }
    if (first == nullptr) first = display;
  }
  return first;
}

uint32_t mode_by_number(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  const uint32_t number = stub_requested_video.mode_number;
  if (number == display->Mode->Mode) return number;

  mode_info info;
  if (number >= display->Mode->MaxMode) {
    stub_log_print(STUB_ERROR "Requested mode is invalid\n");
  } else if (!query_mode(display, number, info)) {
    stub_log_print(STUB_ERROR "Couldn't get mode information\n");
  } else if (!has_frame_buffer(info)) {
    stub_log_print(STUB_ERROR "Invalid PixelFormat\n");
  } else {
    return number;
  }
  return display->Mode->Mode;
}

bool meets_request(const mode_info& info) {
  const stub_video_request& wanted = stub_requested_video;
  return info.HorizontalResolution == wanted.width && info.VerticalResolution == wanted.height &&
         (wanted.pixel_format < 0 || wanted.pixel_format == info.PixelFormat) &&
         (wanted.depth == stub_any_depth || wanted.depth == depth_of(info));
}

uint32_t mode_by_resolution(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  if (meets_request(*display->Mode->Info)) return display->Mode->Mode;
  for (uint32_t number = 0; number < display->Mode->MaxMode; ++number) {
    mode_info info;
    if (query_alternative(display, number, info) && meets_request(info)) return number;
  }
  stub_log_print(STUB_ERROR "Couldn't find requested mode\n");
  return display->Mode->Mode;
}

// By area, then by depth. A tie goes to the current mode, then to the lower number.
uint32_t largest_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  const auto rank_of = [](const mode_info& info) {
    return uint64_t{area_of(info)} << 32 | depth_of(info);
  };
  uint32_t best = display->Mode->Mode;
  uint64_t best_rank = rank_of(*display->Mode->Info);
  for (uint32_t number = 0; number < display->Mode->MaxMode; ++number) {
    mode_info info;
    if (!query_alternative(display, number, info)) continue;
    if (const uint64_t rank = rank_of(info); rank > best_rank) {
      best = number;
      best_rank = rank;
    }
  }
  return best;
}

const char* format_name(EFI_GRAPHICS_PIXEL_FORMAT format) {
  switch (format) {
    case PixelRedGreenBlueReserved8BitPerColor: return "rgb";
    case PixelBlueGreenRedReserved8BitPerColor: return "bgr";
    case PixelBitMask: return "";
    case PixelBltOnly: return "blt";
  }
  return "xxx";
}

// A usable mode's line ends in what "video=efifb:" would take to ask for that mode.
void list_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  const uint32_t current = display->Mode->Mode;
  stub_log_print("Available graphics modes are 0-%u\n", display->Mode->MaxMode - 1);
  stub_console_write_utf8("  * = current mode\n  - = unusable mode\n");
  for (uint32_t number = 0; number < display->Mode->MaxMode; ++number) {
    mode_info info;
    if (!query_mode(display, number, info)) continue;
    stub_log_print(
        "Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", number, number == current ? '*' : ' ',
        has_frame_buffer(info) ? ' ' : '-', info.HorizontalResolution, info.VerticalResolution,
        format_name(info.PixelFormat), info.PixelFormat == PixelBitMask ? depth_of(info) : 0);
  }

  stub_console_write_utf8("\nPress any key to continue (or wait 10 seconds)\n");
  EFI_INPUT_KEY key;
  const EFI_STATUS status = stub_key_wait_timeout(stub_mode_list_wait_us, &key);
  if (status != EFI_SUCCESS && status != EFI_TIMEOUT) {
    stub_log_print(STUB_ERROR "Unable to read key, continuing in 10 seconds\n");
    stub_boot_services().Stall(stub_mode_list_wait_us);
  }
}

void apply_request(EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  uint32_t target = display->Mode->Mode;
  switch (stub_requested_video.kind) {
    case stub_video_req_mode: target = mode_by_number(display); break;
    case stub_video_req_resolution: target = mode_by_resolution(display); break;
    case stub_video_req_auto: target = largest_mode(display); break;
    case stub_video_req_list: list_modes(display); break;
    default: return;
  }
  if (target != display->Mode->Mode && display->SetMode(display, target) != EFI_SUCCESS) {
    stub_log_print(STUB_ERROR "Failed to set requested mode\n");
  }
}

EFI_STATUS set_up_display(stub_screen_info& record, EFI_GRAPHICS_OUTPUT_PROTOCOL* display) {
  if (display == nullptr) return EFI_NOT_FOUND;
  apply_request(display);
  stub_screen_info_fill(record, *display->Mode);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS stub_graphics_setup(stub_screen_info& record, const EFI_GUID& protocol,
                               uint32_t handle_bytes) {
  EFI_HANDLE* buffer;
  EFI_STATUS status = stub_pool_alloc(EfiLoaderData, handle_bytes, &buffer);
  if (status != EFI_SUCCESS) return status;

  std::span<EFI_HANDLE> handles;
  status = stub_handles_read(protocol, buffer, handle_bytes, &handles);
  if (status == EFI_SUCCESS) status = set_up_display(record, choose_display(handles, protocol));
  stub_pool_free(buffer);
  return status;
}

uint8_t stub_pixel_depth(int32_t pixel_format, const EFI_PIXEL_BITMASK& masks) {
  if (pixel_format != PixelBitMask) return 32;
  uint8_t position;
  uint8_t span;
  stub_mask_position_width(masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask,
                           &position, &span);
  return span;
}
