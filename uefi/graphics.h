// UEFI's graphics output protocol.
#pragma once

#include "uefi/base.h"

constexpr EFI_GUID EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID = {
    0x9042A9DE, 0x23DC, 0x4A38, {0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A}};

// The fixed 32-bit type and the order from zero must match what firmware stores.
enum EFI_GRAPHICS_PIXEL_FORMAT : int32_t {
  PixelRedGreenBlueReserved8BitPerColor,
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  // There is no frame buffer to write to directly in this format.
  PixelBltOnly,
};

struct EFI_PIXEL_BITMASK {
  uint32_t RedMask;
  uint32_t GreenMask;
  uint32_t BlueMask;
  uint32_t ReservedMask;
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
  uint32_t Version;
  uint32_t HorizontalResolution;
  uint32_t VerticalResolution;
  EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
  // Holds meaningful masks only when PixelFormat is PixelBitMask.
  EFI_PIXEL_BITMASK PixelInformation;
  // May exceed HorizontalResolution, so rows must be stepped by this: 1376 pixels of four bytes
  // make 5504 bytes a row, even if 1366 are visible.
  uint32_t PixelsPerScanLine;
};
UEFI_CHECK_OFFSET(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelInformation, 16);
UEFI_CHECK_SIZE(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, 36);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
  // Valid mode numbers run from 0 to MaxMode - 1.
  uint32_t MaxMode;
  uint32_t Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
  UINTN SizeOfInfo;
  EFI_PHYSICAL_ADDRESS FrameBufferBase;
  UINTN FrameBufferSize;
};
UEFI_CHECK_OFFSET(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase, 16);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  // Firmware allocates the Info record, and the caller releases it with FreePool.
  EFI_STATUS(*QueryMode)
  (EFI_GRAPHICS_OUTPUT_PROTOCOL* This, uint32_t ModeNumber, UINTN* SizeOfInfo,
   EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info);
  EFI_STATUS (*SetMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* This, uint32_t ModeNumber);
  void* Blt;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};
UEFI_CHECK_OFFSET(EFI_GRAPHICS_OUTPUT_PROTOCOL, Mode, 12);
