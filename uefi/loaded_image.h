// What firmware tells an application about itself.
#pragma once

#include "uefi/system_table.h"

constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_LOADED_IMAGE_PROTOCOL {
  uint32_t Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE* SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL* FilePath;
  void* Reserved;
  // Bounds LoadOptions, which need not end in a null character.
  uint32_t LoadOptionsSize;  // In bytes.
  // Its meaning depends on whoever started the image; a boot loader usually finds its command line
  // here, as CHAR16 text.
  const void* LoadOptions;
};
UEFI_CHECK_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle, 12);
UEFI_CHECK_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize, 24);
UEFI_CHECK_OFFSET(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions, 28);
