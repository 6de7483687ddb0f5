// UEFI's text console. Records end after the last member that is used.
#pragma once

#include "uefi/base.h"

constexpr EFI_GUID EFI_CONSOLE_OUT_DEVICE_GUID = {
    0xD3B36F2C, 0xD551, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

struct EFI_INPUT_KEY {
  uint16_t ScanCode;
  CHAR16 UnicodeChar;
};
UEFI_CHECK_SIZE(EFI_INPUT_KEY, 4);

// Reset is a bare pointer that keeps ReadKeyStroke in its slot. ReadKeyStroke does not wait: with
// no key pending it returns EFI_NOT_READY.
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  void* Reset;
  EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* Key);
  // Can be passed to WaitForEvent to sleep until a key arrives.
  EFI_EVENT WaitForKey;
};
UEFI_CHECK_OFFSET(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey, 8);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  void* Reset;
  // No length is passed, so String must end in a null character.
  EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String);
};
UEFI_CHECK_OFFSET(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString, 4);
