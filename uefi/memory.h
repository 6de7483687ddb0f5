// UEFI's memory types, its memory map, and the memory-attribute protocol.
#pragma once

#include "uefi/base.h"

constexpr uint32_t EFI_PAGE_SIZE = 4096;

enum EFI_ALLOCATE_TYPE : uint32_t { AllocateMaxAddress = 1, AllocateAddress = 2 };

// Firmware may report types not listed here. The fixed underlying type keeps such values valid in
// the enum, so a switch needs a default.
enum EFI_MEMORY_TYPE : uint32_t {
  EfiLoaderData = 2,
  EfiRuntimeServicesData = 6,
  EfiConventionalMemory = 7,
  EfiACPIReclaimMemory = 9,
};

constexpr uint64_t EFI_MEMORY_XP = 0x4000;
constexpr uint64_t EFI_MEMORY_RO = 0x20000;
constexpr uint64_t EFI_MEMORY_HOT_PLUGGABLE = 0x100000;
constexpr uint64_t EFI_MEMORY_RUNTIME = uint64_t{1} << 63;

// The entries of a map may lie further apart than this record is long.
struct EFI_MEMORY_DESCRIPTOR {
  // Four bytes of padding follow, as the 64-bit address needs eight-byte alignment.
  EFI_MEMORY_TYPE Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  uint64_t VirtualStart;
  // Counts pages of EFI_PAGE_SIZE whatever the processor's own page size: 256 pages are 1 MiB.
  uint64_t NumberOfPages;
  uint64_t Attribute;
};
UEFI_CHECK_OFFSET(EFI_MEMORY_DESCRIPTOR, PhysicalStart, 8);
UEFI_CHECK_OFFSET(EFI_MEMORY_DESCRIPTOR, VirtualStart, 16);
UEFI_CHECK_OFFSET(EFI_MEMORY_DESCRIPTOR, Attribute, 32);
UEFI_CHECK_SIZE(EFI_MEMORY_DESCRIPTOR, 40);

constexpr EFI_GUID EFI_MEMORY_ATTRIBUTE_PROTOCOL_GUID = {
    0xF4560CF6, 0x40EC, 0x4B4A, {0xA1, 0x92, 0xBF, 0x1D, 0x57, 0xD0, 0xB1, 0x89}};

// Setting adds the given attributes and clearing removes them; neither replaces the whole set.
// Turning writable, non-executable memory into read-only code therefore takes one call of each.
struct EFI_MEMORY_ATTRIBUTE_PROTOCOL {
  EFI_STATUS(*GetMemoryAttributes)
  (EFI_MEMORY_ATTRIBUTE_PROTOCOL* This, EFI_PHYSICAL_ADDRESS BaseAddress, uint64_t Length,
   uint64_t* Attributes);
  EFI_STATUS(*SetMemoryAttributes)
  (EFI_MEMORY_ATTRIBUTE_PROTOCOL* This, EFI_PHYSICAL_ADDRESS BaseAddress, uint64_t Length,
   uint64_t Attributes);
  EFI_STATUS(*ClearMemoryAttributes)
  (EFI_MEMORY_ATTRIBUTE_PROTOCOL* This, EFI_PHYSICAL_ADDRESS BaseAddress, uint64_t Length,
   uint64_t Attributes);
};
UEFI_CHECK_SIZE(EFI_MEMORY_ATTRIBUTE_PROTOCOL, 12);
