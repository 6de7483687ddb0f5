// The basic types of UEFI on 32-bit ARM, under the standard's own names.
#pragma once

#include <cstddef>
#include <cstdint>

using UINTN = uint32_t;
using BOOLEAN = uint8_t;
using CHAR16 = char16_t;
using EFI_HANDLE = void*;
using EFI_EVENT = void*;
using EFI_PHYSICAL_ADDRESS = uint64_t;

using EFI_STATUS = uint32_t;
constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = 0x80000001;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = 0x80000002;
constexpr EFI_STATUS EFI_UNSUPPORTED = 0x80000003;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = 0x80000005;
constexpr EFI_STATUS EFI_NOT_READY = 0x80000006;
constexpr EFI_STATUS EFI_DEVICE_ERROR = 0x80000007;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = 0x80000009;
constexpr EFI_STATUS EFI_NOT_FOUND = 0x8000000E;
constexpr EFI_STATUS EFI_TIMEOUT = 0x80000012;

struct EFI_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Checks of a record's layout on the board. Host tests have wider pointers, and share records that
// hold pointers only with their own fake firmware.
#define UEFI_CHECK_SIZE(record, size) static_assert(sizeof(void*) != 4 || sizeof(record) == (size))
#define UEFI_CHECK_OFFSET(record, field, offset) \
  static_assert(sizeof(void*) != 4 || offsetof(record, field) == (offset))
