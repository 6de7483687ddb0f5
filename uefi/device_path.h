// UEFI device paths.
#pragma once

#include "uefi/base.h"

constexpr uint8_t MEDIA_DEVICE_PATH = 4;
constexpr uint8_t MEDIA_VENDOR_DP = 3;
constexpr uint8_t MEDIA_FILEPATH_DP = 4;
constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7F;
constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

// The header of a node. Nodes follow each other at any alignment.
struct EFI_DEVICE_PATH_PROTOCOL {
  uint8_t Type;
  uint8_t SubType;
  uint8_t Length[2];  // With the header.
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4 && alignof(EFI_DEVICE_PATH_PROTOCOL) == 1);

constexpr EFI_GUID EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID = {
    0x05C99A21, 0xC70F, 0x4AD2, {0x8A, 0x5F, 0x35, 0xDF, 0x33, 0x43, 0xF5, 0x1E}};

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
  void* ConvertTextToDeviceNode;
  EFI_DEVICE_PATH_PROTOCOL* (*ConvertTextToDevicePath)(const CHAR16* TextDevicePath);
};
UEFI_CHECK_SIZE(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL, 8);
