#include "efi_stub/screen_info.h"

#include <bit>
#include <cstring>

#include "efi_stub/firmware.h"

namespace {

constexpr uint8_t display_kind_uefi = 0x70;
constexpr uint32_t capability_always = 1 << 0;
constexpr uint32_t capability_high_base = 1 << 1;

// Returns the field's size.
uint32_t set_field(stub_colour_field& field, uint32_t mask) {
  stub_mask_position_width(mask, &field.position, &field.size);
  return field.size;
}

EFI_PIXEL_BITMASK masks_of(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info) {
  if (info.PixelFormat == PixelBitMask) return info.PixelInformation;
  const bool red_first = info.PixelFormat == PixelRedGreenBlueReserved8BitPerColor;
  return {.RedMask = red_first ? 0x0000FFU : 0xFF0000U,
          .GreenMask = 0x00FF00,
          .BlueMask = red_first ? 0xFF0000U : 0x0000FFU,
          .ReservedMask = 0xFF000000};
}

}  // namespace

stub_screen_info* stub_screen_info_alloc() {
  stub_screen_info* record;
  if (stub_pool_alloc(EfiACPIReclaimMemory, sizeof *record, &record) != EFI_SUCCESS) return nullptr;
  memset(record, 0, sizeof *record);
  return stub_config_table_install_or_free(stub_screen_info_table_guid, record) == EFI_SUCCESS
             ? record
             : nullptr;
}

stub_screen_info* stub_screen_info_forwarder() { return stub_screen_info_alloc(); }

void stub_screen_info_free(stub_screen_info* record) {
  if (record != nullptr) stub_config_table_discard(stub_screen_info_table_guid, record);
}

void stub_screen_info_fill(stub_screen_info& record,
                           const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;
  record.display_kind = display_kind_uefi;
  record.width = static_cast<uint16_t>(info.HorizontalResolution);
  record.height = static_cast<uint16_t>(info.VerticalResolution);
  record.always_one = 1;

  const auto base_high = static_cast<uint32_t>(mode.FrameBufferBase >> 32);
  record.base_low = static_cast<uint32_t>(mode.FrameBufferBase);
  record.base_high = base_high;
  record.capabilities = capability_always | (base_high != 0 ? capability_high_base : 0);

  const EFI_PIXEL_BITMASK masks = masks_of(info);
  const uint32_t bits =
      set_field(record.red, masks.RedMask) + set_field(record.green, masks.GreenMask) +
      set_field(record.blue, masks.BlueMask) + set_field(record.reserved, masks.ReservedMask);
  record.bits_per_pixel = static_cast<uint16_t>(bits);
  record.line_length = static_cast<uint16_t>(info.PixelsPerScanLine * bits / 8);
  record.size = uint32_t{record.line_length} * record.height;
}

void stub_mask_position_width(uint32_t mask, uint8_t* position, uint8_t* width) {
  *position = static_cast<uint8_t>(mask != 0 ? std::countr_zero(mask) : 0);
  *width = static_cast<uint8_t>(std::bit_width(mask >> *position));
}
